/*
 * Checks that a DeviceRequest sends one command to a chosen target over a receive channel, sends
 * it again after each deadline with no acceptable answer up to its resend bound, and ends with a
 * single Outcome that it both returns from waitForFinished() and emits through finished. SetUp
 * starts the simulated controllers, opens the port and waits for it, hands it to the channel and
 * then binds the request to that channel. Each test reads the simulator's frame counts to learn
 * how often the request really went out.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/DeviceRequest.h"
#include "protocol/CommandCode.h"
#include "protocol/FrameBuilder.h"
#include "protocol/ReceivedFrame.h"
#include "support/OpenLine.h"
#include "support/SimFixture.h"

namespace {

// Controllers 1 and 2 on a pseudo-terminal, a port open on it read through a receive channel,
// and a request on that channel.
class DeviceRequestTest : public ::testing::Test
{
protected:
    // The order matters: the channel has a port before the request is bound to it, and the
    // finished connection records every end, so a test can check that exactly one outcome is
    // emitted per started request.
    void SetUp() override
    {
        ASSERT_TRUE(fixture.start({1, 2})) << fixture.errorString().toStdString();
        ASSERT_TRUE(openAndWait(manager, fixture.path())) << manager.lastError().toStdString();
        channel.setPort(manager.GetPort());
        request.setChannel(&channel);
        QObject::connect(&request, &DeviceRequest::finished,
                         [this](DeviceRequest::Outcome outcome) { outcomes.push_back(outcome); });
    }
    // Detaching the port while a request runs ends it with PortClosed (last test), so every
    // request is over before the members go away.
    void TearDown() override { channel.setPort(nullptr); }

    // Counts the PARAMETER_CHECK frames the simulated controller received, which is how many times
    // the request was actually sent to it.
    int queriesSeen(uint8_t id) { return fixture.device(id).frameCount(PARAMETER_CHECK); }

    SimFixture fixture;
    SerialManager manager; // closes the port when its device goes away
    ReceiveChannel channel;
    DeviceRequest request;
    std::vector<DeviceRequest::Outcome> outcomes;
};

} // namespace

TEST_F(DeviceRequestTest, TheAnswerOfTheControllerAskedEndsTheRequest)
{
    // A value of its own makes the expected payload that controller's parameters and not a
    // default.
    fixture.device(2).parameters.ecurrentLimit = 4321;
    request.setMaxResends(3);
    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(2)));
    // A second start while the first request runs is refused and does not disturb it.
    EXPECT_FALSE(request.start(PARAMETER_CHECK, RequestTarget::controller(2))); // one at a time
    EXPECT_EQ(request.waitForFinished(), DeviceRequest::Outcome::Answered);
    EXPECT_EQ(outcomes, std::vector<DeviceRequest::Outcome>{DeviceRequest::Outcome::Answered});
    EXPECT_EQ(request.answerPayload(), fixture.device(2).parameters.toBytes());
    // Answered at the first try, so no resend; controller 1 sees no query because the request
    // names controller 2.
    EXPECT_EQ(request.sendCount(), 1);
    EXPECT_EQ(queriesSeen(2), 1);
    EXPECT_EQ(queriesSeen(1), 0);
}

TEST_F(DeviceRequestTest, ASilentControllerIsAskedAgainUpToTheBoundThenNoAnswer)
{
    fixture.device(1).silent = true;
    request.setDeadline(100);
    request.setMaxResends(2);
    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    EXPECT_EQ(request.waitForFinished(), DeviceRequest::Outcome::NoAnswer);
    // With two resends allowed the request goes out 1 + 2 = 3 times, each send waiting its full
    // 100 ms deadline, so at least 3 × 100 = 300 ms pass.
    EXPECT_EQ(request.sendCount(), 3);
    EXPECT_GE(request.elapsedMs(), 300);
    EXPECT_EQ(queriesSeen(1), 3);
    EXPECT_TRUE(request.answerPayload().isEmpty());
    // Nothing goes out after the end.
    ASSERT_FALSE(SimFixture::waitUntil([this] { return queriesSeen(1) > 3; }, 300));

    // A controller that wakes up answers a resend, and that answer counts.
    QTimer::singleShot(150, [this] { fixture.device(1).silent = false; });
    // The controller wakes after 150 ms, after the first 100 ms deadline has run out, so the
    // answer that counts is to a resend and sendCount is at least 2.
    request.setMaxResends(5);
    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    EXPECT_EQ(request.waitForFinished(), DeviceRequest::Outcome::Answered);
    EXPECT_GE(request.sendCount(), 2);
    EXPECT_EQ(request.answerPayload(), fixture.device(1).parameters.toBytes());
}

// The one rule of answers: an addressed request is answered by the controller it names; any
// device answers a broadcast.
TEST_F(DeviceRequestTest, AnAnswerThatNamesAnotherControllerIsNotTheAnswer)
{
    // Controller 1 replies under ID 2; with one resend it is asked twice and answers twice, but
    // neither answer names controller 1, so the request ends with NoAnswer.
    fixture.device(1).answerAs = 2;
    request.setDeadline(100);
    request.setMaxResends(1);
    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    EXPECT_EQ(request.waitForFinished(), DeviceRequest::Outcome::NoAnswer);
    EXPECT_EQ(fixture.device(1).answerCount(PARAMETER_CHECK), 2); // it did answer, as device 2

    // A broadcast accepts the first version answer from whichever device sends it.
    ASSERT_TRUE(request.start(VERSION_CHECK, RequestTarget::everyDevice()));
    EXPECT_EQ(request.waitForFinished(), DeviceRequest::Outcome::Answered);
}

// mayAnswer depends on the sender alone; isAnsweredBy also needs the frame to answer the request's
// command, and every frame here answers PARAMETER_SET.
TEST(RequestTarget, TheRuleOnFramesOfEverySender)
{
    struct Case
    {
        const char *name;
        RequestTarget target;
        uint16_t command; // of the request; the frame answers PARAMETER_SET
        uint8_t senderId;
        bool senderMayAnswer;
    };
    const Case cases[] = {
        {"the controller asked", RequestTarget::controller(3), PARAMETER_SET, 3, true},
        {"another controller", RequestTarget::controller(3), PARAMETER_SET, 4, false},
        {"another command", RequestTarget::controller(3), PARAMETER_CHECK, 3, true},
        {"controller 0", RequestTarget::controller(0), DATA_EXCHANGE, 0, true},
        {"a broadcast, any device", RequestTarget::everyDevice(), VERSION_CHECK, 200, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One zero payload byte; only the sender ID changes from case to case.
        const QByteArray bytes = buildReplyFrame(PARAMETER_SET, 0, QByteArray(1, '\0'), c.senderId);
        const ReceivedFrame frame(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                  static_cast<std::size_t>(bytes.size()));
        EXPECT_EQ(c.target.mayAnswer(frame), c.senderMayAnswer);
        // For "another command" the sender may answer, but a reply to PARAMETER_SET does not
        // answer PARAMETER_CHECK, so this is false.
        EXPECT_EQ(c.target.isAnsweredBy(frame, c.command), c.senderMayAnswer && c.command == PARAMETER_SET);
    }
}

TEST_F(DeviceRequestTest, APortLostWhileWaitingEndsTheRequestAtOnce)
{
    fixture.device(1).silent = true;
    request.setDeadline(5000);
    request.setMaxResends(3);
    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    // The 5000 ms deadline is far off, so an end below 2000 ms with one send can only come from
    // the lost port.
    QTimer::singleShot(50, [this] { fixture.simulator().unplug(-1); });
    EXPECT_EQ(request.waitForFinished(), DeviceRequest::Outcome::PortLost);
    EXPECT_LT(request.elapsedMs(), 2000);
    EXPECT_EQ(request.sendCount(), 1);
    // A closed port takes no request.
    EXPECT_FALSE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    // The refused start emitted no second finished.
    EXPECT_EQ(outcomes.size(), 1u);
}

TEST_F(DeviceRequestTest, ClosingThePortOnPurposeOrStoppingEndsItToo)
{
    fixture.device(1).silent = true;
    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    // stop() ends the request synchronously, before the event loop runs again.
    request.stop();
    EXPECT_EQ(request.outcome(), DeviceRequest::Outcome::Stopped);
    EXPECT_FALSE(request.isRunning());

    ASSERT_TRUE(request.start(PARAMETER_CHECK, RequestTarget::controller(1)));
    // Taking the port away from the channel ends the running request at once with PortClosed.
    channel.setPort(nullptr);
    EXPECT_EQ(request.outcome(), DeviceRequest::Outcome::PortClosed);
    EXPECT_EQ(outcomes, (std::vector<DeviceRequest::Outcome>{DeviceRequest::Outcome::Stopped,
                                                             DeviceRequest::Outcome::PortClosed}));
}
