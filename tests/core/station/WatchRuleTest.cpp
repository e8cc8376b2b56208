#include <gtest/gtest.h>

#include "station/WatchRule.h"

// The hands-free rule, told rounds of version answers and flash results as a line would.
namespace {

using Controller = WatchRule::Controller;
using State = WatchRule::State;

const QString kLine = QStringLiteral("/dev/ttyUSB0");
constexpr uint32_t kOld = 0x02030001;
constexpr uint32_t kNew = 0x02040000;

VersionInfo version(uint32_t app, uint8_t cpu)
{
    VersionInfo info;
    info.appVersion = app;
    info.cpuId = {0x10, 0x20, 0x30, cpu};
    return info;
}

Controller controller(uint8_t id, uint8_t cpu, const QString &line = kLine)
{
    return Controller{line, id, {0x10, 0x20, 0x30, cpu}};
}

// Flashes every controller a round asks for, each with the result given.
void flashAll(WatchRule &rule, const std::vector<Controller> &controllers, bool ok)
{
    for (const Controller &each : controllers) {
        rule.flashStarted(each);
        rule.flashEnded(each, ok);
    }
}

TEST(WatchRule, WithAnExpectedVersionTheCurrentAreLeftAloneAndTheOthersFlashedOnce)
{
    WatchRule rule({kNew, 1, 3});
    WatchRule::Decisions first = rule.roundEnded(kLine, {{1, version(kNew, 0xA1)}, {2, version(kOld, 0xA2)}});
    EXPECT_EQ(first.current, std::vector<Controller>{controller(1, 0xA1)});
    ASSERT_EQ(first.flash, std::vector<Controller>{controller(2, 0xA2)});
    flashAll(rule, first.flash, true);

    // Still there, then pulled out for good and plugged back: nothing more for either, not even
    // for the one that answers with its old version again (a controller that failed to boot its
    // new image is the version gate's business, not a second flash).
    for (int round = 0; round < 2; ++round) {
        const WatchRule::Decisions again =
            rule.roundEnded(kLine, {{1, version(kNew, 0xA1)}, {2, version(kOld, 0xA2)}});
        EXPECT_TRUE(again.flash.empty());
        EXPECT_TRUE(again.current.empty());
    }
    for (int round = 0; round < 3; ++round)
        rule.roundEnded(kLine, {});
    EXPECT_TRUE(rule.isAway(controller(2, 0xA2)));
    const WatchRule::Decisions back =
        rule.roundEnded(kLine, {{1, version(kNew, 0xA1)}, {2, version(kNew, 0xA2)}});
    EXPECT_TRUE(back.flash.empty());
    EXPECT_TRUE(back.current.empty());
    EXPECT_EQ(rule.flashesOf(controller(2, 0xA2)), 1);
    EXPECT_EQ(rule.stateOf(controller(1, 0xA1)), State::Current);
    EXPECT_EQ(rule.stateOf(controller(2, 0xA2)), State::Ok);
}

TEST(WatchRule, WithoutAnExpectedVersionEachCpuIsFlashedOnceAndANewOneUnderTheSameIdToo)
{
    WatchRule rule({std::nullopt, 1, 3});
    WatchRule::Decisions first = rule.roundEnded(kLine, {{1, version(kNew, 0xA1)}});
    ASSERT_EQ(first.flash, std::vector<Controller>{controller(1, 0xA1)});
    EXPECT_TRUE(first.current.empty());
    flashAll(rule, first.flash, true);
    EXPECT_TRUE(rule.roundEnded(kLine, {{1, version(kNew, 0xA1)}}).flash.empty());

    // Swapped for another board with the same ID: a new controller.
    const WatchRule::Decisions swapped = rule.roundEnded(kLine, {{1, version(kNew, 0xB1)}});
    EXPECT_EQ(swapped.flash, std::vector<Controller>{controller(1, 0xB1)});
    // The same ID and CPU on another line is another controller as well.
    const WatchRule::Decisions elsewhere =
        rule.roundEnded(QStringLiteral("COM7"), {{1, version(kNew, 0xA1)}});
    EXPECT_EQ(elsewhere.flash, std::vector<Controller>{controller(1, 0xA1, QStringLiteral("COM7"))});
    EXPECT_EQ(rule.seen(), (std::vector<Controller>{controller(1, 0xA1), controller(1, 0xB1),
                                                    controller(1, 0xA1, QStringLiteral("COM7"))}));
}

TEST(WatchRule, AFailureIsTriedAgainRetriesTimesWhileItStaysAndAfreshOnceItWasAway)
{
    const std::map<uint8_t, VersionInfo> there = {{3, version(kOld, 0xC3)}};
    const Controller failing = controller(3, 0xC3);
    for (const int retries : {0, 1, 2}) {
        WatchRule rule({kNew, retries, 3});
        int flashes = 0;
        for (int round = 0; round < 6; ++round) {
            const WatchRule::Decisions decisions = rule.roundEnded(kLine, there);
            flashes += static_cast<int>(decisions.flash.size());
            flashAll(rule, decisions.flash, false);
        }
        EXPECT_EQ(flashes, 1 + retries) << retries;
        EXPECT_EQ(rule.stateOf(failing), State::Failed);

        // Two rounds without it are not yet away: back again, it is not tried.
        rule.roundEnded(kLine, {});
        rule.roundEnded(kLine, {});
        EXPECT_FALSE(rule.isAway(failing));
        EXPECT_TRUE(rule.roundEnded(kLine, there).flash.empty()) << retries;
        // Three are: seen again, it is flashed again from the start.
        for (int round = 0; round < 3; ++round)
            rule.roundEnded(kLine, {});
        EXPECT_TRUE(rule.isAway(failing));
        const WatchRule::Decisions back = rule.roundEnded(kLine, there);
        EXPECT_EQ(back.flash, std::vector<Controller>{failing}) << retries;
        EXPECT_FALSE(rule.isAway(failing));
        flashAll(rule, back.flash, true);
        EXPECT_EQ(rule.flashesOf(failing), 2 + retries);
        EXPECT_TRUE(rule.roundEnded(kLine, there).flash.empty());
    }
}

// A controller that is being flashed is not asked, so its line's rounds do not count it missing.
TEST(WatchRule, AControllerFlashingIsNotMissedByItsLinesRounds)
{
    WatchRule rule({std::nullopt, 1, 3});
    const WatchRule::Decisions first =
        rule.roundEnded(kLine, {{1, version(kOld, 0xA1)}, {2, version(kOld, 0xA2)}});
    ASSERT_EQ(first.flash.size(), 2u);
    rule.flashStarted(first.flash[0]);
    for (int round = 0; round < 4; ++round)
        rule.roundEnded(kLine, {{2, version(kOld, 0xA2)}});
    EXPECT_FALSE(rule.isAway(first.flash[0]));
    EXPECT_EQ(rule.stateOf(first.flash[0]), State::Flashing);
    // The other one waits its turn, asked for again each round until it is begun.
    EXPECT_EQ(rule.stateOf(first.flash[1]), State::Waiting);
    EXPECT_EQ(rule.roundEnded(kLine, {{2, version(kOld, 0xA2)}}).flash,
              std::vector<Controller>{first.flash[1]});
}

} // namespace
