#include <gtest/gtest.h>

#include <QTimer>

#include <vector>

#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"
#include "protocol/CommandCode.h"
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
