#include <gtest/gtest.h>

#include <vector>

#include <chrono>
#include <thread>

#include <signal.h>

#include <QTimer>

#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/PeriodicExchange.h"
#include "protocol/CommandCode.h"
#include "sim/RunDataModel.h"
#include "support/SimFixture.h"

namespace {

SetPoint speed(uint16_t value)
{
    return SetPoint::forLoop(true, value);
}

SetPoint current(uint16_t value)
{
    return SetPoint::forLoop(false, value);
}

// Controllers on a pseudo-terminal, a port open on it read through a receive channel, and an
// exchange on that channel with what it told.
class PeriodicExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fixture.start({1, 2})) << fixture.errorString().toStdString(); }
    void TearDown() override { channel.setPort(nullptr); }

    void open()
    {
        ASSERT_TRUE(manager.OpenPort(fixture.path())) << manager.lastError().toStdString();
        channel.setPort(manager.GetPort());
        exchange.setChannel(&channel);
        exchange.setReceiverId(1);
        QObject::connect(&exchange, &PeriodicExchange::sampled,
                         [this](const RunSample &sample) { samples.push_back(sample); });
        QObject::connect(&exchange, &PeriodicExchange::missed,
                         [this](qint64 number) { missed.push_back(number); });
        QObject::connect(&exchange, &PeriodicExchange::finished,
                         [this](PeriodicExchange::EndReason reason) { ends.push_back(reason); });
    }

    bool waitForEnd()
    {
        return SimFixture::waitUntil([this] { return !ends.empty(); });
    }
    int requestsSeen(uint8_t id = 1) { return fixture.device(id).frameCount(DATA_EXCHANGE); }

    SimFixture fixture;
    SerialManager manager; // closes the port when its device goes away
    ReceiveChannel channel;
    PeriodicExchange exchange;
    std::vector<RunSample> samples;
    std::vector<qint64> missed;
    std::vector<PeriodicExchange::EndReason> ends;
};

} // namespace

TEST_F(PeriodicExchangeTest, SamplesFollowTheSetPointAndItsChangesWhileRunning)
{
    open();
    exchange.setSetPoint(speed(1000));
    ASSERT_TRUE(exchange.start(20, 200));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return samples.size() >= 3; }));
    exchange.setSetPoint(current(1234));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return samples.back().setPoint == current(1234); }));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return samples.size() >= 6; }));
    exchange.stop();

    EXPECT_EQ(samples.front().setPoint, speed(1000));
    EXPECT_EQ(samples.front().data.rollspeed, 1000);
    EXPECT_EQ(samples.back().data.ecurrent, 1234);
    qint64 previous = -1;
    for (const RunSample &sample : samples) {
        // Each sample is the controller's answer to the set-point its request carried.
        EXPECT_EQ(sample.data, RunDataModel::runDataFor(1, sample.setPoint));
        EXPECT_GE(sample.elapsedMs, previous);
        EXPECT_GT(sample.utcMs, 0);
        previous = sample.elapsedMs;
    }
    EXPECT_EQ(fixture.device(1).lastSetPoint(), current(1234));
    EXPECT_TRUE(missed.empty());
    EXPECT_EQ(requestsSeen(2), 0);
}

TEST_F(PeriodicExchangeTest, ACountEndsTheRunAfterThatManyRequests)
{
    open();
    exchange.setSetPoint(current(10));
    ASSERT_TRUE(exchange.start(10, 200, 5));
    EXPECT_FALSE(exchange.start(10, 200)); // one run at a time
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ends, (std::vector<PeriodicExchange::EndReason>{PeriodicExchange::CountReached}));
    EXPECT_EQ(samples.size(), 5u);
    EXPECT_EQ(exchange.requestCount(), 5);
    EXPECT_EQ(requestsSeen(), 5);
    // The next run starts its counters afresh.
    ends.clear();
    ASSERT_TRUE(exchange.start(10, 200, 2));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(exchange.sampleCount(), 2);
    EXPECT_EQ(requestsSeen(), 7);
}

TEST_F(PeriodicExchangeTest, StopSendsNothingMoreAndIgnoresTheAnswerInFlight)
{
    open();
    exchange.setSetPoint(speed(300));
    // Stopped right after the fifth request went out: its answer is still to come.
    QObject::connect(&exchange, &PeriodicExchange::requested, &exchange, [this](qint64 number) {
        if (number == 5)
            exchange.stop();
    });
    ASSERT_TRUE(exchange.start(20, 200));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ends, (std::vector<PeriodicExchange::EndReason>{PeriodicExchange::Stopped}));
    SimFixture::waitUntil([] { return false; }, 300);
    EXPECT_EQ(requestsSeen(), 5);
    EXPECT_EQ(fixture.simulator().repliesSent(), 5);
    EXPECT_EQ(exchange.requestCount(), 5);
    EXPECT_EQ(samples.size(), 4u);
    EXPECT_FALSE(exchange.isRunning());
}

TEST_F(PeriodicExchangeTest, ASilentControllerIsMissedOnThePeriodAndStopStillWorks)
{
    open();
    fixture.device(1).silent = true;
    ASSERT_TRUE(exchange.start(50, 50));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return missed.size() >= 5; }));
    // Never early: five deadlines of 50 ms each have passed, one after the other.
    EXPECT_GE(exchange.elapsedMs(), 5 * 50);
    EXPECT_EQ(missed, (std::vector<qint64>{1, 2, 3, 4, 5}));
    exchange.stop();
    EXPECT_EQ(ends, (std::vector<PeriodicExchange::EndReason>{PeriodicExchange::Stopped}));
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(exchange.missCount(), 5);
    EXPECT_EQ(exchange.requestCount(), 6); // the sixth was in flight
    EXPECT_TRUE(SimFixture::waitUntil([this] { return requestsSeen() == 6; }));
}

TEST_F(PeriodicExchangeTest, AnAnswerFromAnotherControllerIsNotASample)
{
    open();
    // Controller 2 answers requests to 2; controller 9 is not on the line at all.
    exchange.setReceiverId(9);
    ASSERT_TRUE(exchange.start(20, 40, 3));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(exchange.missCount(), 3);
    exchange.setReceiverId(2);
    exchange.setSetPoint(speed(80));
    ends.clear();
    ASSERT_TRUE(exchange.start(20, 200, 2));
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples.back().data, RunDataModel::runDataFor(2, speed(80)));
}

TEST_F(PeriodicExchangeTest, ThePortGoingAwayEndsTheRun)
{
    open();
    ASSERT_TRUE(exchange.start(20, 200));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return samples.size() >= 2; }));
    fixture.simulator().unplug(60000);
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(ends, (std::vector<PeriodicExchange::EndReason>{PeriodicExchange::PortLost}));
    EXPECT_FALSE(exchange.start(20, 200)); // no open port
}

TEST_F(PeriodicExchangeTest, ClosingThePortOnPurposeEndsTheRunAtOnce)
{
    open();
    ASSERT_TRUE(exchange.start(20, 200));
    // A front door lets go of the port before it closes it.
    channel.setPort(nullptr);
    EXPECT_EQ(ends, (std::vector<PeriodicExchange::EndReason>{PeriodicExchange::PortClosed}));
    EXPECT_FALSE(exchange.isRunning());
    manager.ClosePort();
}

TEST_F(PeriodicExchangeTest, StartIsRefusedWithoutAnOpenChannelOrAPositiveTime)
{
    EXPECT_FALSE(exchange.start(20, 200)); // no channel
    exchange.setChannel(&channel);
    EXPECT_FALSE(exchange.start(20, 200)); // no port
    open();
    EXPECT_FALSE(exchange.start(0, 200));
    EXPECT_FALSE(exchange.start(20, 0));
    EXPECT_EQ(requestsSeen(), 0);
    EXPECT_TRUE(ends.empty());
}

TEST(PeriodicExchangeLine, OnAPacedLineRequestsWaitForTheAnswerInFlight)
{
    // At 19 200 baud a request and its answer take 26.6 ms: a 5 ms period cannot be kept, and
    // the requests follow the answers one by one instead of piling up.
    SimFixture fixture;
    ASSERT_TRUE(fixture.startWithArguments({"--baud", "19200"})) << fixture.errorString().toStdString();
    SerialManager manager;
    ASSERT_TRUE(manager.OpenPort(fixture.path()));
    ReceiveChannel channel;
    channel.setPort(manager.GetPort());
    PeriodicExchange exchange;
    exchange.setChannel(&channel);
    exchange.setReceiverId(1);
    bool ended = false;
    QObject::connect(&exchange, &PeriodicExchange::finished, [&ended]() { ended = true; });
    ASSERT_TRUE(exchange.start(5, 500, 20));
    ASSERT_TRUE(SimFixture::waitUntil([&ended] { return ended; }));
    EXPECT_EQ(exchange.sampleCount(), 20);
    EXPECT_EQ(exchange.missCount(), 0);
    EXPECT_GE(exchange.elapsedMs(), static_cast<qint64>(20 * PeriodicExchange::lineCycleMs(19200)) - 1);
    EXPECT_EQ(fixture.device(1).frameCount(DATA_EXCHANGE), 20);
    channel.setPort(nullptr);
}

TEST(PeriodicExchangeLine, TheDeadlineForAPeriodLeavesRoomForTheLine)
{
    EXPECT_NEAR(PeriodicExchange::lineCycleMs(19200), 26.5625, 1e-9); // 51 bytes of 10 bits
    const struct
    {
        int periodMs;
        int baud;
        int deadlineMs;
    } cases[] = {
        {50, 19200, 54}, // twice the cycle is 53.1 ms
        {100, 19200, 100},
        {20, 115200, 20},
        {1000, 19200, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.periodMs);
        EXPECT_EQ(PeriodicExchange::deadlineForPeriod(c.periodMs, c.baud), c.deadlineMs);
    }
}

// zoviz-sim in another process, a port open on it and an exchange on that port asking
// controller 1. Every request carries a set-point of its own (100 + its number), so an answer
// taken for the wrong request shows in its run data: eachSampleAnswersItsOwnSetPoint().
class ProcessLine
{
public:
    ~ProcessLine() { channel.setPort(nullptr); }

    bool start(const QStringList &arguments)
    {
        if (!fixture.startProcess(arguments) || !manager.OpenPort(fixture.processPath()))
            return false;
        channel.setPort(manager.GetPort());
        exchange.setChannel(&channel);
        exchange.setReceiverId(1);
        exchange.setSetPoint(speed(100));
        QObject::connect(&exchange, &PeriodicExchange::requested, [this](qint64 number, const SetPoint &) {
            exchange.setSetPoint(speed(100 + number));
        });
        QObject::connect(&exchange, &PeriodicExchange::sampled,
                         [this](const RunSample &s) { samples.push_back(s); });
        return true;
    }
    void eachSampleAnswersItsOwnSetPoint() const
    {
        for (const RunSample &sample : samples) {
            SCOPED_TRACE(sample.setPoint.value);
            EXPECT_EQ(sample.data, RunDataModel::runDataFor(1, sample.setPoint));
        }
    }

    SimFixture fixture;
    SerialManager manager;
    ReceiveChannel channel;
    PeriodicExchange exchange;
    std::vector<RunSample> samples;
};

// The line carries no request number: a late answer is told from the answer of the request in
// flight by its time alone. The controller stalls while a request is out, so its answer comes
// after the deadline, when the next request is in flight, and then it answers the next one too,
// right behind. On a line paced at 19 200 baud and on an unpaced one, where the owed answers
// come in one burst.
class PeriodicExchangeStall : public ::testing::TestWithParam<int>
{
};

TEST_P(PeriodicExchangeStall, AnAnswerLaterThanItsDeadlineIsNotTakenForALaterRequest)
{
    ProcessLine line;
    ASSERT_TRUE(line.start({"--baud", QString::number(GetParam()), "--quiet"}))
        << line.fixture.processLog().toStdString();
    const std::vector<RunSample> &samples = line.samples;
    const qint64 pid = line.fixture.process().processId();
    ASSERT_TRUE(line.exchange.start(20, PeriodicExchange::deadlineForPeriod(20, 19200)));
    for (int stall = 0; stall < 3; ++stall) {
        const std::size_t before = samples.size();
        ASSERT_TRUE(SimFixture::waitUntil([&] { return samples.size() >= before + 10; }));
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
        SimFixture::waitUntil([] { return false; }, 60 + 30 * stall);
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    }
    const std::size_t before = samples.size();
    ASSERT_TRUE(SimFixture::waitUntil([&] { return samples.size() >= before + 30; }));
    line.exchange.stop();

    EXPECT_GE(line.exchange.missCount(), 1);
    EXPECT_GE(line.exchange.staleCount(), 1);
    line.eachSampleAnswersItsOwnSetPoint();
}

INSTANTIATE_TEST_SUITE_P(PacedAndUnpaced, PeriodicExchangeStall, ::testing::Values(19200, 0));

TEST(PeriodicExchangeBusy, AnAnswerThatCameInTimeButWasNotReadYetIsNotAMiss)
{
    // The process is busy past a deadline while the answer waits in the port, unread (the
    // controllers are another process, on a line paced at 19 200 baud): when it gets back, the
    // answer counts, not the clock.
    ProcessLine line;
    ASSERT_TRUE(line.start({"--baud", "19200", "--quiet"})) << line.fixture.processLog().toStdString();
    // Busy from 5 ms after every third request (once the request has left) for 120 ms: its
    // answer arrives at 27 ms, its deadline passes at 60 ms.
    QObject::connect(&line.exchange, &PeriodicExchange::requested, [](qint64 number, const SetPoint &) {
        if (number % 3 == 0)
            QTimer::singleShot(5, [] { std::this_thread::sleep_for(std::chrono::milliseconds(120)); });
    });
    ASSERT_TRUE(line.exchange.start(20, 60, 12));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return !line.exchange.isRunning(); }));
    EXPECT_EQ(line.exchange.sampleCount(), 12);
    EXPECT_EQ(line.exchange.missCount(), 0);
    line.eachSampleAnswersItsOwnSetPoint();
}

TEST(PeriodicExchangeBusy, SlowFirstAnswersDoNotMakeAnUnpacedLineLookPaced)
{
    // A pseudo-terminal with unpaced controllers says 19 200 baud but answers at once. This
    // process is busy right after each of the first six requests, so their answers take as long
    // as a paced line's would; the quick answers after that are still answers, not stale ones.
    ProcessLine line;
    ASSERT_TRUE(line.start({"--quiet"})) << line.fixture.processLog().toStdString();
    QObject::connect(&line.exchange, &PeriodicExchange::requested, [](qint64 number, const SetPoint &) {
        if (number <= 6)
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
    });
    ASSERT_TRUE(line.exchange.start(20, 200, 30));
    ASSERT_TRUE(SimFixture::waitUntil([&] { return !line.exchange.isRunning(); }));

    EXPECT_LE(line.exchange.missCount(), 1);
    EXPECT_GE(line.samples.size(), 29u);
    line.eachSampleAnswersItsOwnSetPoint();
}
