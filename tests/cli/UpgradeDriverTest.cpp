/*
 * Tests UpgradeDriver against a ScriptedController over a pseudo-terminal. Each test's policy
 * delays, drops, recodes or re-addresses the controller's answers. The fixture opens one
 * controller and a QSerialPort on its slave side, then records the driver's finished and progress
 * signals. upgrade() loads an image, sets the reply timeout and resend limit, starts the driver
 * and turns the event loop until finished fires. Tests that need a fresh line for each case build
 * their own controller, port and driver inside the loop. The checks cover the stored image, frame
 * counts per command, resend count, result and reason text.
 */
#include <gtest/gtest.h>

#include <QSerialPort>

#include "ScriptedController.h"
#include "firmware/UpgradeDriver.h"
#include "protocol/CommandCode.h"
#include "support/SimFixture.h"
#include "support/PatternImage.h"

namespace {

// The ID the controller answers with and the driver addresses, so answers match unless a policy
// changes the sender.
constexpr uint8_t kId = 1;

class UpgradeDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(controller.open());
        // slavePath is set only by a successful open(), so the controller must be opened first.
        port.setPortName(controller.slavePath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        // Counted, not just flagged, so a test can check that finished fired exactly once.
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
    }

    // Runs one upgrade to its end; every frame of the driver has a deadline, so it ends.
    bool upgrade(const QByteArray &image, int timeoutMs, int resends)
    {
        QString error;
        if (!driver.setImage(image, &error))
            return false;
        driver.setReplyTimeout(timeoutMs);
        driver.setMaxResends(resends);
        if (!driver.start(&port, kId))
            return false;
        // False when finished never fires within waitUntil's default wait.
        return SimFixture::waitUntil([this] { return finishedCount > 0; });
    }

    ScriptedController controller{kId};
    QSerialPort port;
    // Declared after the port and controller, so it is destroyed before them.
    UpgradeDriver driver;
    int finishedCount = 0;
    bool finishedOk = false;
    QString finishedReason;
    std::vector<quint32> progressChunks;
    quint64 lastProgressBytes = 0;
};

} // namespace

TEST_F(UpgradeDriverTest, CleanTransferReportsEveryChunkAndSucceeds)
{
    const QByteArray image = patternImage(1000);
    ASSERT_TRUE(upgrade(image, 500, 5));
    EXPECT_TRUE(finishedOk) << finishedReason.toStdString();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(driver.result(), UpgradeDriver::Result::Succeeded);
    EXPECT_EQ(controller.storedImage(), image);
    // A 1000-byte image travels as four chunks, with one progress signal per acknowledged chunk.
    EXPECT_EQ(progressChunks, (std::vector<quint32>{1, 2, 3, 4}));
    EXPECT_EQ(lastProgressBytes, 1000u);
    // Every answer is immediate and well inside the 500 ms timeout, so nothing is resent.
    EXPECT_EQ(driver.resendCount(), 0);
}

TEST_F(UpgradeDriverTest, AnEmptyImageTravelsAsOneChunkOfZeros)
{
    ASSERT_TRUE(upgrade(QByteArray(), 500, 5));
    EXPECT_TRUE(finishedOk) << finishedReason.toStdString();
    // The request announces size 0, so the controller appends nothing from the chunk, and the end
    // frame's hash must match an empty image for the stored image to come out empty.
    EXPECT_EQ(controller.framesReceived(UPGRADE_DATA), 1);
    EXPECT_EQ(controller.storedImage(), QByteArray());
}

// After a resend, an answer may come for each send. The chunk after it must wait for both, or
// the second answer would be taken for the next chunk's and that chunk never checked.
TEST_F(UpgradeDriverTest, LateAnswersToAResentChunkAreNotTakenForTheNextChunk)
{
    struct Case
    {
        const char *name;
        int firstDelayMs;  // answer to the first send of chunk 3
        int secondDelayMs; // answer to its resend, counted from the resend's arrival
    };
    // With a 200 ms timeout, chunk 3 is resent at about 200 ms. In the first case the resend's
    // answer is due at max(200 + 0, 300) = 300, together with the first. In the second it is due
    // at about 350, after the first.
    const Case cases[] = {
        {"both answers together", 300, 0},
        {"second answer a little later", 250, 150},
    };
    for (const Case &timing : cases) {
        SCOPED_TRACE(timing.name);
        ScriptedController line(kId);
        ASSERT_TRUE(line.open());
        QSerialPort serial(line.slavePath());
        ASSERT_TRUE(serial.open(QIODevice::ReadWrite));
        line.setPolicy([&timing](const ScriptedController::Frame &frame) {
            ScriptedController::Plan plan;
            if (frame.command == UPGRADE_DATA && frame.chunk == 3)
                plan.delayMs = frame.copy == 1 ? timing.firstDelayMs : timing.secondDelayMs;
            return plan;
        });
        UpgradeDriver lateDriver;
        bool done = false;
        QObject::connect(&lateDriver, &UpgradeDriver::finished, [&done] { done = true; });
        const QByteArray image = patternImage(2048);
        ASSERT_TRUE(lateDriver.setImage(image));
        lateDriver.setReplyTimeout(200);
        ASSERT_TRUE(lateDriver.start(&serial, kId));
        ASSERT_TRUE(SimFixture::waitUntil([&done] { return done; }));

        EXPECT_EQ(lateDriver.result(), UpgradeDriver::Result::Succeeded) << lateDriver.reason().toStdString();
        EXPECT_EQ(line.storedImage(), image);
        // No new chunk arrived while an answer to chunk 3 was still queued, so the driver waited
        // for both answers.
        EXPECT_EQ(line.overlaps(), 0);
        // The resent chunk 3 hits the repeat branch of verdict and is acknowledged, not refused.
        EXPECT_EQ(line.outOfOrderRefusals(), 0);
        EXPECT_EQ(lateDriver.resendCount(), 1);
        // Eight chunks, chunk 3 twice: the late answer advanced nothing by itself.
        EXPECT_EQ(line.framesReceived(UPGRADE_DATA), 9);
    }
}

TEST_F(UpgradeDriverTest, ALostAnswerCostsOneResendOfTheSameChunk)
{
    controller.setPolicy([](const ScriptedController::Frame &frame) {
        ScriptedController::Plan plan;
        // Only the answer to the first send of chunk 2 is dropped.
        plan.answer = !(frame.command == UPGRADE_DATA && frame.chunk == 2 && frame.copy == 1);
        return plan;
    });
    const QByteArray image = patternImage(1500);
    ASSERT_TRUE(upgrade(image, 150, 5));
    EXPECT_TRUE(finishedOk) << finishedReason.toStdString();
    EXPECT_EQ(controller.storedImage(), image);
    EXPECT_EQ(driver.resendCount(), 1);
    // A 1500-byte image is six chunks, plus one resend of chunk 2, giving seven data frames.
    EXPECT_EQ(controller.framesReceived(UPGRADE_DATA), 7);
    EXPECT_EQ(controller.overlaps(), 0);
}

TEST_F(UpgradeDriverTest, AResentRequestOrEndFrameIsAnsweredOnceAndTheTransferGoesOn)
{
    controller.setPolicy([](const ScriptedController::Frame &frame) {
        ScriptedController::Plan plan;
        // The first answers to the request and to the end frame come after the resend.
        if ((frame.command == UPGRADE_REQUEST || frame.command == UPGRADE_END) && frame.copy == 1)
            plan.delayMs = 250;
        return plan;
    });
    const QByteArray image = patternImage(600);
    ASSERT_TRUE(upgrade(image, 150, 5));
    EXPECT_TRUE(finishedOk) << finishedReason.toStdString();
    EXPECT_EQ(controller.storedImage(), image);
    EXPECT_EQ(controller.framesReceived(UPGRADE_REQUEST), 2);
    EXPECT_EQ(controller.framesReceived(UPGRADE_END), 2);
}

TEST_F(UpgradeDriverTest, ALostAnswerToTheEndFrameLeavesTheOutcomeToTheRepeatedEnd)
{
    struct Case
    {
        const char *name;
        // nullopt keeps the controller's own verdict for the repeated end frame.
        std::optional<uint8_t> repeatRecode; // the answer to the repeated end frame
        UpgradeDriver::Result result;
        const char *reason;
    };
    const Case cases[] = {
        {"repeat acknowledged", std::nullopt, UpgradeDriver::Result::Succeeded, ""},
        // The device closed the transfer with the first end frame and refuses the second as
        // coming without a transfer: the image may well be there.
        {"repeat refused", uint8_t(4), UpgradeDriver::Result::Refused,
         "end refused (recode 4) after the end frame was sent again; the device may have taken the image "
         "before its first answer was lost"},
    };
    for (const Case &end : cases) {
        SCOPED_TRACE(end.name);
        ScriptedController line(kId);
        ASSERT_TRUE(line.open());
        QSerialPort serial(line.slavePath());
        ASSERT_TRUE(serial.open(QIODevice::ReadWrite));
        line.setPolicy([&end](const ScriptedController::Frame &frame) {
            ScriptedController::Plan plan;
            if (frame.command == UPGRADE_END) {
                // The first end frame goes unanswered, but its verdict still runs and stores the
                // image.
                plan.answer = frame.copy > 1;
                plan.recode = end.repeatRecode;
            }
            return plan;
        });
        UpgradeDriver endDriver;
        bool done = false;
        QObject::connect(&endDriver, &UpgradeDriver::finished, [&done] { done = true; });
        const QByteArray image = patternImage(700);
        ASSERT_TRUE(endDriver.setImage(image));
        endDriver.setReplyTimeout(100);
        ASSERT_TRUE(endDriver.start(&serial, kId));
        ASSERT_TRUE(SimFixture::waitUntil([&done] { return done; }));
        EXPECT_EQ(endDriver.result(), end.result);
        EXPECT_EQ(endDriver.reason(), end.reason);
        // The image is stored in both cases, because the unanswered first end frame already passed
        // the hash check.
        EXPECT_EQ(line.storedImage(), image);
        EXPECT_EQ(line.framesReceived(UPGRADE_END), 2);
    }
}

TEST_F(UpgradeDriverTest, AnswersFromAnotherDeviceDoNotCount)
{
    controller.setPolicy([](const ScriptedController::Frame &) {
        ScriptedController::Plan plan;
        // Every answer claims the next ID, so the driver counts none of them. After an 80 ms
        // timeout and 2 resends, the request has gone out three times and no chunk follows.
        plan.senderId = kId + 1;
        return plan;
    });
    ASSERT_TRUE(upgrade(patternImage(300), 80, 2));
    EXPECT_FALSE(finishedOk);
    EXPECT_EQ(driver.result(), UpgradeDriver::Result::NoAnswer);
    EXPECT_EQ(finishedReason, "no answer to the upgrade request after 2 resends");
    EXPECT_EQ(controller.framesReceived(UPGRADE_REQUEST), 3);
    EXPECT_EQ(controller.framesReceived(UPGRADE_DATA), 0);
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
        {"refused, no resends allowed", 0, true, false, UpgradeDriver::Result::Refused, "chunk 1 refused once"},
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
        ScriptedController line(kId);
        ASSERT_TRUE(line.open());
        QSerialPort serial(line.slavePath());
        ASSERT_TRUE(serial.open(QIODevice::ReadWrite));
        line.setPolicy([&bound](const ScriptedController::Frame &frame) {
            ScriptedController::Plan plan;
            if (frame.command == UPGRADE_DATA && frame.chunk == 1) {
                // Chunk 1 is answered only when the case refuses it, and even then not its first
                // send when that answer is to be lost.
                plan.answer = bound.refuseChunkOne && !(bound.firstCopyLost && frame.copy == 1);
                // Replaces the controller's own verdict, which would acknowledge an in-order
                // chunk, with result 1.
                plan.recode = 1;
            }
            return plan;
        });
        UpgradeDriver boundDriver;
        bool done = false;
        QObject::connect(&boundDriver, &UpgradeDriver::finished, [&done] { done = true; });
        ASSERT_TRUE(boundDriver.setImage(patternImage(1024)));
        boundDriver.setReplyTimeout(80);
        boundDriver.setMaxResends(bound.resends);
        ASSERT_TRUE(boundDriver.start(&serial, kId));
        ASSERT_TRUE(SimFixture::waitUntil([&done] { return done; }));
        EXPECT_EQ(boundDriver.result(), bound.result);
        EXPECT_EQ(boundDriver.reason(), bound.reason);
        // Chunk 0 once, chunk 1 once and then as often as allowed again; never the end frame.
        EXPECT_EQ(line.framesReceived(UPGRADE_DATA), 2 + bound.resends);
        EXPECT_EQ(line.framesReceived(UPGRADE_END), 0);
    }
}

TEST_F(UpgradeDriverTest, ThePortClosingStopsTheTransfer)
{
    controller.setPolicy([this](const ScriptedController::Frame &frame) {
        // Queued on the event loop, so the port closes after the policy returns rather than inside
        // the controller's frame handling.
        if (frame.command == UPGRADE_DATA && frame.chunk == 2)
            QTimer::singleShot(0, &port, [this] { port.close(); });
        return ScriptedController::Plan();
    });
    ASSERT_TRUE(upgrade(patternImage(2000), 500, 5));
    EXPECT_FALSE(finishedOk);
    EXPECT_EQ(driver.result(), UpgradeDriver::Result::Aborted);
    EXPECT_EQ(finishedReason, "the port was closed");
    EXPECT_FALSE(driver.isRunning());
}

TEST_F(UpgradeDriverTest, StartNeedsAnImageAnOpenPortAndNoRunningTransfer)
{
    EXPECT_FALSE(driver.start(&port, kId)); // no image yet
    ASSERT_TRUE(driver.setImage(patternImage(10)));
    // Never opened, so start must refuse it.
    QSerialPort closed(controller.slavePath());
    EXPECT_FALSE(driver.start(&closed, kId));
    EXPECT_FALSE(driver.start(nullptr, kId));
    ASSERT_TRUE(driver.start(&port, kId));
    // A second start while a transfer runs is refused.
    EXPECT_FALSE(driver.start(&port, kId));
    QString error;
    // The image cannot be replaced during a transfer, and the refusal fills in the error text.
    EXPECT_FALSE(driver.setImage(patternImage(20), &error));
    EXPECT_FALSE(error.isEmpty());
    driver.abort(QStringLiteral("stopped by the test"));
    // finished is expected to have fired by the time abort returns, with the given reason.
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(finishedReason, "stopped by the test");
}
