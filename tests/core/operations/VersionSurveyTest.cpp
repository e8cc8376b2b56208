#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"
#include "protocol/CommandCode.h"
#include "protocol/DeviceType.h"
#include "protocol/FrameBuilder.h"
#include "support/OpenLine.h"
#include "support/SimFixture.h"

namespace {

// Controllers 1, 2 and 3 on a pseudo-terminal, a port open on it read through a receive channel,
// and a survey on that channel with the answers it told.
class VersionSurveyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fixture.start({1, 2, 3})) << fixture.errorString().toStdString();
        ASSERT_TRUE(openAndWait(manager, fixture.path())) << manager.lastError().toStdString();
        channel.setPort(manager.GetPort());
        survey.setChannel(&channel);
        QObject::connect(&survey, &VersionSurvey::answered,
                         [this](uint8_t id, const VersionInfo &) { told.push_back(id); });
        QObject::connect(&survey, &VersionSurvey::finished, [this]() { ++finishedCount; });
    }
    void TearDown() override { channel.setPort(nullptr); }

    bool waitForEnd()
    {
        return SimFixture::waitUntil([this] { return finishedCount > 0; });
    }
    int requestsSeen() { return fixture.device(1).frameCount(VERSION_CHECK); }

    SimFixture fixture;
    SerialManager manager; // closes the port when its device goes away
    ReceiveChannel channel;
    VersionSurvey survey;
    std::vector<uint8_t> told;
    int finishedCount = 0;
};

} // namespace

TEST_F(VersionSurveyTest, WithoutAwaitedDevicesItListensTheWholeTimeAndKeepsEveryAnswer)
{
    fixture.device(2).version.appVersion = 0x01020304;
    ASSERT_TRUE(survey.start(300));
    EXPECT_FALSE(survey.start(300)); // one at a time
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(finishedCount, 1);
    EXPECT_GE(survey.elapsedMs(), 300);
    EXPECT_EQ(told, (std::vector<uint8_t>{1, 2, 3}));
    ASSERT_EQ(survey.answers().size(), 3u);
    EXPECT_EQ(survey.answers().at(2).appVersion, 0x01020304u);
    EXPECT_EQ(survey.answers().at(3), fixture.device(3).version);
    EXPECT_EQ(survey.requestCount(), 1);
    EXPECT_EQ(requestsSeen(), 1);
}

TEST_F(VersionSurveyTest, ItEndsAsSoonAsEveryAwaitedDeviceAnswered)
{
    ASSERT_TRUE(survey.start(10000, {1, 2}));
    ASSERT_TRUE(waitForEnd());
    EXPECT_LT(survey.elapsedMs(), 5000);
    EXPECT_TRUE(survey.hasAnswered(1));
    EXPECT_TRUE(survey.hasAnswered(2));
    EXPECT_FALSE(survey.portLost());
}

TEST_F(VersionSurveyTest, WhileAnAwaitedDeviceIsSilentTheRequestGoesAgainUntilItAnswers)
{
    // Controller 3 has just taken an image and restarts: it hears nothing for a while.
    fixture.device(3).silent = true;
    QTimer::singleShot(350, [this]() { fixture.device(3).silent = false; });
    ASSERT_TRUE(survey.start(5000, {3}, 100));
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(survey.hasAnswered(3));
    EXPECT_GE(survey.requestCount(), 3);
    EXPECT_EQ(requestsSeen(), survey.requestCount());

    // An awaited device that never answers: the deadline ends the survey, requests stop.
    fixture.device(3).silent = true;
    finishedCount = 0;
    ASSERT_TRUE(survey.start(300, {3}, 100));
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(survey.hasAnswered(3));
    EXPECT_TRUE(survey.hasAnswered(1)); // the others still answer the broadcast
    const int sent = requestsSeen();
    ASSERT_FALSE(SimFixture::waitUntil([this, sent] { return requestsSeen() > sent; }, 300));
}

TEST_F(VersionSurveyTest, ALostPortEndsTheSurveyAtOnceAndAClosedOneIsNotSurveyed)
{
    fixture.device(1).silent = true;
    ASSERT_TRUE(survey.start(10000, {1}, 100));
    fixture.simulator().unplug(-1);
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(survey.portLost());
    EXPECT_LT(survey.elapsedMs(), 5000);
    EXPECT_FALSE(survey.start(100));
}

namespace {

// A version answer from a device of any type, as it comes over the line.
QByteArray versionAnswer(uint8_t deviceType, uint8_t deviceId, uint8_t cpuByte)
{
    VersionInfo info;
    info.appVersion = 0x02030001;
    info.cpuId = {0x10, 0x20, 0x30, cpuByte};
    const QByteArray payload = info.toBytes();
    FrameAddress address;
    address.receiverType = PC;
    address.senderType = deviceType;
    address.senderId = deviceId;
    return buildFrame(VERSION_CHECK, 0, reinterpret_cast<const uint8_t *>(payload.constData()),
                      static_cast<int>(payload.size()), address);
}

} // namespace

// A line that also carries another kind of device, with an ID a motor controller has too: with
// the sender type chosen, only that type's answers count; without, every answer does, as before.
TEST(VersionSurveySenderType, OnlyTheChosenTypesAnswersCount)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    SerialManager manager;
    ASSERT_TRUE(openAndWait(manager, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())))
        << manager.lastError().toStdString();
    ASSERT_TRUE(SimFixture::waitUntil([&server] { return server.hasPendingConnections(); }));
    QTcpSocket *line = server.nextPendingConnection();
    ReceiveChannel channel;
    channel.setPort(manager.GetPort());
    for (const bool motorsOnly : {false, true}) {
        VersionSurvey survey;
        survey.setChannel(&channel);
        if (motorsOnly)
            survey.setSenderType(MOTOR_DRIVER);
        std::vector<std::pair<int, int>> told; // ID, last byte of the CPU identifier
        QObject::connect(&survey, &VersionSurvey::answered, [&told](uint8_t id, const VersionInfo &info) {
            told.emplace_back(id, info.cpuId[3]);
        });
        int finished = 0;
        QObject::connect(&survey, &VersionSurvey::finished, [&finished] { ++finished; });
        ASSERT_TRUE(survey.start(500));
        line->write(versionAnswer(MAIN_CONTROLLER, 1, 0xEE) + versionAnswer(MOTOR_DRIVER, 1, 0xA1) +
                    versionAnswer(MOTOR_DRIVER, 2, 0xA2));
        ASSERT_TRUE(SimFixture::waitUntil([&finished] { return finished > 0; }));
        if (motorsOnly) {
            EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 0xA1}, {2, 0xA2}}));
        } else {
            EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{1, 0xEE}, {1, 0xA1}, {2, 0xA2}}));
        }
        ASSERT_TRUE(survey.hasAnswered(1));
        EXPECT_EQ(survey.answers().at(1).cpuId[3], 0xA1);
    }
    channel.setPort(nullptr);
}
