#include <gtest/gtest.h>

#include <QSerialPort>
#include <QTimer>

#include <optional>
#include <vector>

#include "firmware/UpgradeDriver.h"
#include "protocol/CommandCode.h"
#include "link/ReceiveChannel.h"
#include "sim/SimRecode.h"
#include "support/PatternImage.h"
#include "support/OpenLine.h"
#include "support/SimFixture.h"

namespace {

constexpr uint8_t kId = 1;
// A deadline that no answer which comes at all misses, even on a busy machine; for the cases
// where only lost answers are meant to run into it.
constexpr int kReplyTimeoutMs = 300;

// One simulated controller on a pseudo-terminal (a network line on Windows), a port open on it, read through
// a receive channel, and a driver on that channel, with what the driver reported. The driver is set up and
// started here only, so that the tests say what the controller does and what must come of it.
class UpgradeLine
{
public:
    bool open()
    {
        if (!fixture.start({kId}))
            return false;
        link = openLine(fixture.path());
        if (!link)
            return false;
        channel.setPort(link->device());
        driver.setChannel(&channel);
        QObject::connect(&driver, &UpgradeDriver::finished, [this](bool ok, const QString &reason) {
            ++finishedCount;
            finishedOk = ok;
            finishedReason = reason;
        });
        QObject::connect(&driver, &UpgradeDriver::progress,
                         [this](quint32 chunks, quint32, quint64 bytes, quint64) {
                             progressChunks.push_back(chunks);
                             lastProgressBytes = bytes;
                         });
        return true;
    }

    SimDevice &device() { return fixture.device(kId); }
    int chunkOverlaps() { return fixture.simulator().chunkOverlaps(); }

    // Runs one upgrade to its end; every frame of the driver has a deadline, so it ends.
    bool upgrade(const QByteArray &image, int timeoutMs, int resends = UpgradeDriver::kDefaultMaxResends)
    {
        if (!driver.setImage(image))
            return false;
        driver.setReplyTimeout(timeoutMs);
        driver.setMaxResends(resends);
        if (!driver.start(kId))
            return false;
        return SimFixture::waitUntil([this] { return finishedCount > 0; });
    }

    SimFixture fixture;
    std::unique_ptr<Line> link; // before the channel, which reads its device until the end
    QIODevice &port() { return *link->device(); }
    ReceiveChannel channel;
    UpgradeDriver driver;
    int finishedCount = 0;
    bool finishedOk = false;
    QString finishedReason;
    std::vector<quint32> progressChunks;
    quint64 lastProgressBytes = 0;
};

class UpgradeDriverTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(line.open()) << line.fixture.errorString().toStdString(); }

    UpgradeLine line;
};

} // namespace

TEST_F(UpgradeDriverTest, CleanTransferReportsEveryChunkAndSucceeds)
{
    const QByteArray image = patternImage(1000);
    ASSERT_TRUE(line.upgrade(image, 500, 5));
    EXPECT_TRUE(line.finishedOk) << line.finishedReason.toStdString();
    EXPECT_EQ(line.finishedCount, 1);
    EXPECT_EQ(line.driver.result(), UpgradeDriver::Result::Succeeded);
    EXPECT_EQ(line.device().storedImage(), image);
    EXPECT_EQ(line.progressChunks, (std::vector<quint32>{1, 2, 3, 4}));
    EXPECT_EQ(line.lastProgressBytes, 1000u);
    EXPECT_EQ(line.driver.resendCount(), 0);
}

TEST_F(UpgradeDriverTest, AnEmptyImageTravelsAsOneChunkOfZeros)
{
    ASSERT_TRUE(line.upgrade(QByteArray(), 500, 5));
    EXPECT_TRUE(line.finishedOk) << line.finishedReason.toStdString();
    EXPECT_EQ(line.device().frameCount(UPGRADE_DATA), 1);
    EXPECT_EQ(line.device().storedImage(), QByteArray());
}

// After a resend, an answer may come for each send. The chunk after it must wait for both, or
// the second answer would be taken for the next chunk's and that chunk never checked.
TEST_F(UpgradeDriverTest, LateAnswersToAResentChunkAreNotTakenForTheNextChunk)
{
    // Chunk 3 is sent again at 400 ms; each answer comes at least 150 ms away from a deadline.
    constexpr int kTimeoutMs = 400;
    struct Case
    {
        const char *name;
        int firstDelayMs;  // answer to the first send of chunk 3
        int secondDelayMs; // answer to its resend, counted from the resend's arrival
    };
    const Case cases[] = {
        {"both answers together", 600, 0},
        {"second answer a little later", 550, 250},
    };
    for (const Case &timing : cases) {
        SCOPED_TRACE(timing.name);
        UpgradeLine late;
        ASSERT_TRUE(late.open()) << late.fixture.errorString().toStdString();
        late.device().replyTiming = [&timing](const SimDevice::FrameSeen &frame) {
            SimDevice::ReplyPlan plan;
            if (frame.command == UPGRADE_DATA && frame.chunk == 3)
                plan.delayMs = frame.copy == 1 ? timing.firstDelayMs : timing.secondDelayMs;
            return plan;
        };
        const QByteArray image = patternImage(2048);
        ASSERT_TRUE(late.upgrade(image, kTimeoutMs));

        EXPECT_EQ(late.driver.result(), UpgradeDriver::Result::Succeeded)
            << late.driver.reason().toStdString();
        EXPECT_EQ(late.device().storedImage(), image);
        EXPECT_EQ(late.chunkOverlaps(), 0);
        EXPECT_EQ(late.device().recodeCount(SimRecode::kOutOfOrder), 0);
        EXPECT_EQ(late.driver.resendCount(), 1);
        // Eight chunks, chunk 3 twice: the late answer advanced nothing by itself.
        EXPECT_EQ(late.device().frameCount(UPGRADE_DATA), 9);
    }
}

TEST_F(UpgradeDriverTest, ALostAnswerCostsOneResendOfTheSameChunk)
{
    line.device().replyTiming = [](const SimDevice::FrameSeen &frame) {
        SimDevice::ReplyPlan plan;
        plan.answer = !(frame.command == UPGRADE_DATA && frame.chunk == 2 && frame.copy == 1);
        return plan;
    };
    const QByteArray image = patternImage(1500);
    ASSERT_TRUE(line.upgrade(image, kReplyTimeoutMs, 5));
    EXPECT_TRUE(line.finishedOk) << line.finishedReason.toStdString();
    EXPECT_EQ(line.device().storedImage(), image);
    EXPECT_EQ(line.driver.resendCount(), 1);
    EXPECT_EQ(line.device().frameCount(UPGRADE_DATA), 7);
    EXPECT_EQ(line.chunkOverlaps(), 0);
}

TEST_F(UpgradeDriverTest, AResentRequestOrEndFrameIsAnsweredOnceAndTheTransferGoesOn)
{
    line.device().replyTiming = [](const SimDevice::FrameSeen &frame) {
        SimDevice::ReplyPlan plan;
        // The first answers to the request and to the end frame come after the resend, and
        // well before the resend's deadline.
        if ((frame.command == UPGRADE_REQUEST || frame.command == UPGRADE_END) && frame.copy == 1)
            plan.delayMs = kReplyTimeoutMs + 150;
        return plan;
    };
    const QByteArray image = patternImage(600);
    ASSERT_TRUE(line.upgrade(image, kReplyTimeoutMs, 5));
    EXPECT_TRUE(line.finishedOk) << line.finishedReason.toStdString();
    EXPECT_EQ(line.device().storedImage(), image);
    EXPECT_EQ(line.device().frameCount(UPGRADE_REQUEST), 2);
    EXPECT_EQ(line.device().frameCount(UPGRADE_END), 2);
}

TEST_F(UpgradeDriverTest, ALostAnswerToTheEndFrameLeavesTheOutcomeToTheRepeatedEnd)
{
    struct Case
    {
        const char *name;
        std::optional<uint8_t> repeatRecode; // the answer to the repeated end frame
        UpgradeDriver::Result result;
        const char *reason;
    };
    const Case cases[] = {
        // The device knows the repeated end frame of the transfer it just accepted.
        {"repeat acknowledged", std::nullopt, UpgradeDriver::Result::Succeeded, ""},
        // A device that closed the transfer with the first end frame and refuses the second as
        // coming without a transfer: the image may well be there.
        {"repeat refused", SimRecode::kNoTransfer, UpgradeDriver::Result::Refused,
         "end refused (recode 4) after the end frame was sent again; the device may have taken the image "
         "before its first answer was lost"},
    };
    for (const Case &end : cases) {
        SCOPED_TRACE(end.name);
        UpgradeLine lost;
        ASSERT_TRUE(lost.open()) << lost.fixture.errorString().toStdString();
        lost.device().replyTiming = [&end](const SimDevice::FrameSeen &frame) {
            SimDevice::ReplyPlan plan;
            if (frame.command == UPGRADE_END) {
                plan.answer = frame.copy > 1;
                plan.recode = end.repeatRecode;
            }
            return plan;
        };
        const QByteArray image = patternImage(700);
        ASSERT_TRUE(lost.upgrade(image, kReplyTimeoutMs));
        EXPECT_EQ(lost.driver.result(), end.result);
        EXPECT_EQ(lost.driver.reason(), end.reason);
        EXPECT_EQ(lost.device().storedImage(), image);
        EXPECT_EQ(lost.device().frameCount(UPGRADE_END), 2);
    }
}

TEST_F(UpgradeDriverTest, EachFrameIsSentAtMostOncePlusItsResends)
{
    struct Case
    {
        const char *name;
        int resends;
        bool refuseChunkOne; // else: chunk 1 is never answered
        bool firstCopyLost;  // the answer to the first send of chunk 1 is lost
        UpgradeDriver::Result result;
        const char *reason;
    };
    const Case cases[] = {
        {"refused, no resends allowed", 0, true, false, UpgradeDriver::Result::Refused,
         "chunk 1 refused once"},
        {"refused, three resends", 3, true, false, UpgradeDriver::Result::Refused, "chunk 1 refused 4 times"},
        // A lost answer leaves one send unanswered for good; the refusals after it are still
        // what keeps the chunk from getting through.
        {"first answer lost, then refused", 3, true, true, UpgradeDriver::Result::Refused,
         "chunk 1 refused 3 times"},
        {"unanswered, no resends allowed", 0, false, false, UpgradeDriver::Result::NoAnswer,
         "no answer to chunk 1 after 0 resends"},
        {"unanswered, three resends", 3, false, false, UpgradeDriver::Result::NoAnswer,
         "no answer to chunk 1 after 3 resends"},
    };
    for (const Case &bound : cases) {
        SCOPED_TRACE(bound.name);
        UpgradeLine bounded;
        ASSERT_TRUE(bounded.open()) << bounded.fixture.errorString().toStdString();
        if (bound.refuseChunkOne)
            bounded.device().refuseChunks[1] = bound.resends + 1; // every send of it
        bounded.device().replyTiming = [&bound](const SimDevice::FrameSeen &frame) {
            SimDevice::ReplyPlan plan;
            if (frame.command == UPGRADE_DATA && frame.chunk == 1)
                plan.answer = bound.refuseChunkOne && !(bound.firstCopyLost && frame.copy == 1);
            return plan;
        };
        ASSERT_TRUE(bounded.upgrade(patternImage(1024), kReplyTimeoutMs, bound.resends));
        EXPECT_EQ(bounded.driver.result(), bound.result);
        EXPECT_EQ(bounded.driver.reason(), bound.reason);
        // Chunk 0 once, chunk 1 once and then as often as allowed again; never the end frame.
        EXPECT_EQ(bounded.device().frameCount(UPGRADE_DATA), 2 + bound.resends);
        EXPECT_EQ(bounded.device().frameCount(UPGRADE_END), 0);
    }
}

// The port goes away after chunk 2 went out. Without a wait for its return the transfer fails
// at once; with one, it waits, and when the port is back (restart) it starts over from chunk 0
// with a new request and delivers the exact image; a port that stays away ends it after the wait.
TEST_F(UpgradeDriverTest, APortLostMidTransferFailsOrRestartsWhenItReturns)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "closes and opens the serial port itself under the driver; on Windows the line is a "
                    "network line (wine_cli_tcp_test drops its connection mid-upgrade)";
#endif
    struct Case
    {
        const char *name;
        int returnTimeoutMs;
        bool comesBack;
        UpgradeDriver::Result result;
        const char *reason;
    };
    const Case cases[] = {
        {"no wait", 0, false, UpgradeDriver::Result::PortLost, "the port was lost during chunk 2"},
        {"back within the wait", 5000, true, UpgradeDriver::Result::Succeeded, ""},
        {"not back within the wait", 300, false, UpgradeDriver::Result::PortLost,
         "the port was lost during chunk 2 and did not return within 0.3 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeLine lost;
        ASSERT_TRUE(lost.open());
        lost.driver.setPortReturnTimeout(c.returnTimeoutMs);
        bool closed = false;
        lost.device().replyTiming = [&lost, &closed](const SimDevice::FrameSeen &frame) {
            SimDevice::ReplyPlan plan;
            if (frame.command == UPGRADE_DATA && frame.chunk == 2 && !closed) {
                closed = true;
                plan.answer = false;
                QTimer::singleShot(0, &lost.port(), [&lost] { lost.port().close(); });
            }
            return plan;
        };
        if (c.comesBack) {
            QObject::connect(&lost.port(), &QIODevice::aboutToClose, &lost.driver, [&lost] {
                QTimer::singleShot(100, &lost.driver, [&lost] {
                    if (lost.port().open(QIODevice::ReadWrite))
                        lost.driver.restart();
                });
            });
        }
        const QByteArray image = patternImage(2000);
        ASSERT_TRUE(lost.upgrade(image, 2000, 5));
        EXPECT_EQ(lost.driver.result(), c.result);
        EXPECT_EQ(lost.finishedReason, c.reason);
        EXPECT_EQ(lost.finishedCount, 1);
        EXPECT_FALSE(lost.driver.isRunning());
        EXPECT_EQ(lost.device().frameCount(UPGRADE_REQUEST), c.comesBack ? 2 : 1);
        EXPECT_EQ(lost.device().storedImage(), c.comesBack ? image : QByteArray());
    }
}

TEST_F(UpgradeDriverTest, StartNeedsAnImageAnOpenPortAndNoRunningTransfer)
{
    UpgradeDriver &driver = line.driver;
    EXPECT_FALSE(driver.start(kId)); // no image yet
    ASSERT_TRUE(driver.setImage(patternImage(10)));
    QSerialPort closed(line.fixture.path());
    ReceiveChannel closedChannel;
    closedChannel.setPort(&closed);
    driver.setChannel(&closedChannel);
    EXPECT_FALSE(driver.start(kId));
    driver.setChannel(nullptr);
    EXPECT_FALSE(driver.start(kId));
    driver.setChannel(&line.channel);
    ASSERT_TRUE(driver.start(kId));
    EXPECT_FALSE(driver.start(kId));
    QString error;
    EXPECT_FALSE(driver.setImage(patternImage(20), &error));
    EXPECT_FALSE(error.isEmpty());
    driver.abort(QStringLiteral("stopped by the test"));
    EXPECT_EQ(line.finishedCount, 1);
    EXPECT_EQ(line.finishedReason, "stopped by the test");
    EXPECT_EQ(driver.result(), UpgradeDriver::Result::Aborted);
}

// What a front door says of a start comes once the image is open, before the request goes out,
// and names the chunk count that the last progress reaches.
TEST_F(UpgradeDriverTest, StartingIsToldBeforeTheRequestWithTheChunkCountProgressEndsAt)
{
    struct Starting
    {
        uint8_t id;
        quint32 size;
        quint32 chunks;
        qint64 unsentBytes; // on the port when starting was told
    };
    std::vector<Starting> told;
    QObject::connect(&line.driver, &UpgradeDriver::starting, [&](uint8_t id, quint32 size, quint32 chunks) {
        told.push_back({id, size, chunks, line.port().bytesToWrite()});
    });
    EXPECT_FALSE(line.driver.start(kId)); // no image: nothing told
    EXPECT_TRUE(told.empty());
    for (const int size : {0, 255, 256, 513}) {
        SCOPED_TRACE(size);
        told.clear();
        line.progressChunks.clear();
        line.finishedCount = 0;
        const int chunksBefore = line.device().frameCount(UPGRADE_DATA);
        ASSERT_TRUE(line.upgrade(patternImage(size), 500, 5));
        EXPECT_TRUE(line.finishedOk) << line.finishedReason.toStdString();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].id, kId);
        EXPECT_EQ(told[0].size, static_cast<quint32>(size));
        EXPECT_EQ(told[0].unsentBytes, 0);
        ASSERT_FALSE(line.progressChunks.empty());
        EXPECT_EQ(line.progressChunks.back(), told[0].chunks);
        EXPECT_EQ(line.device().frameCount(UPGRADE_DATA) - chunksBefore, static_cast<int>(told[0].chunks));
    }
}

// Acknowledgements are taken from the controller being upgraded only: one whose answers name
// another controller gets no chunk, and the upgrade ends as unanswered.
TEST_F(UpgradeDriverTest, AnAcknowledgementNamingAnotherControllerIsNotTaken)
{
    line.device().answerAs = 2;
    ASSERT_TRUE(line.upgrade(patternImage(600), 100, 2));
    EXPECT_FALSE(line.finishedOk);
    EXPECT_EQ(line.driver.result(), UpgradeDriver::Result::NoAnswer);
    EXPECT_EQ(line.finishedReason, "no answer to the upgrade request after 2 resends");
    EXPECT_EQ(line.device().answerCount(UPGRADE_REQUEST), 3);
    EXPECT_EQ(line.device().frameCount(UPGRADE_DATA), 0);
}
