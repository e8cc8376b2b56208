#include <gtest/gtest.h>

#include <QString>

#include "link/PortReturnWatch.h"
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/VersionSurvey.h"
#include "support/SimFixture.h"

// A port on the simulator's line, lost when the simulator unplugs itself; the watch waits for the
// same port to come back behind the same link. The same for a network line: the simulator served
// on a TCP port closes its client and stops listening while unplugged, and listens on the same
// port when it plugs back in.
namespace {

enum class Way
{
    PseudoTerminal,
    Tcp,
};

class PortReturnWatchTest : public ::testing::TestWithParam<Way>
{
protected:
    void SetUp() override
    {
        const bool tcp = GetParam() == Way::Tcp;
        ASSERT_TRUE(tcp ? fixture.startTcp({1}) : fixture.start({1})) << fixture.errorString().toStdString();
        const QString name = tcp ? fixture.tcpAddress() : fixture.path();
        bool opened = manager.OpenPort(name);
        if (!opened && manager.isOpening())
            opened = SimFixture::waitUntil([this] { return !manager.isOpening(); }) && manager.isOpen();
        ASSERT_TRUE(opened) << manager.lastError().toStdString();
        QObject::connect(&manager, &SerialManager::portLost, [this] { ++losses; });
        QObject::connect(&watch, &PortReturnWatch::returned, [this] { ++returns; });
        QObject::connect(&watch, &PortReturnWatch::gaveUp, [this](const QString &why) { reason = why; });
    }

    // Unplugs the line for replugDelayMs (-1: for good) and starts waiting once the port is lost.
    bool loseThePort(int replugDelayMs, int waitMs)
    {
        fixture.simulator().unplug(replugDelayMs);
        if (!SimFixture::waitUntil([this] { return losses == 1; }))
            return false;
        watch.start(waitMs);
        return watch.isWaiting();
    }

    SimFixture fixture;
    SerialManager manager;
    PortReturnWatch watch{manager};
    int losses = 0;
    int returns = 0;
    QString reason;
};

} // namespace

TEST_P(PortReturnWatchTest, APortBackWithinTheWaitIsOpenAgainOnItsNewDevice)
{
    ASSERT_TRUE(loseThePort(500, 5000));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return returns > 0 || !reason.isEmpty(); }));
    EXPECT_EQ(returns, 1);
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(watch.isWaiting());
    ASSERT_TRUE(manager.GetPort()->isOpen());
    // It is the line the simulator serves now: the controller answers on it.
    ReceiveChannel channel;
    channel.setPort(manager.GetPort());
    VersionSurvey survey;
    survey.setChannel(&channel);
    ASSERT_TRUE(survey.start(3000, {1}));
    EXPECT_TRUE(SimFixture::waitUntil([&survey] { return survey.hasAnswered(1); }));
    channel.setPort(nullptr);
}

TEST_P(PortReturnWatchTest, APortThatStaysAwayEndsTheWaitWithTheLastReason)
{
    ASSERT_TRUE(loseThePort(-1, 600));
    ASSERT_TRUE(SimFixture::waitUntil([this] { return returns > 0 || !reason.isEmpty(); }));
    EXPECT_EQ(returns, 0);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(watch.isWaiting());
    EXPECT_FALSE(manager.GetPort()->isOpen());
}

TEST_P(PortReturnWatchTest, AStoppedWaitTellsNothing)
{
    ASSERT_TRUE(loseThePort(300, 5000));
    watch.stop();
    SimFixture::waitUntil([] { return false; }, 800);
    EXPECT_EQ(returns, 0);
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(manager.GetPort()->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Ways, PortReturnWatchTest, ::testing::Values(Way::PseudoTerminal, Way::Tcp),
                         [](const ::testing::TestParamInfo<Way> &info) {
                             return info.param == Way::Tcp ? "Tcp" : "PseudoTerminal";
                         });
