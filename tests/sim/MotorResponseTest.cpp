#include <gtest/gtest.h>

#include <cmath>

#include "sim/MotorResponse.h"
#include "sim/RunDataModel.h"

namespace {

SetPoint setPoint(uint8_t mode, uint16_t value)
{
    SetPoint s;
    s.mode = mode;
    s.value = value;
    return s;
}

} // namespace

TEST(MotorResponse, WithoutALagItIsTheModelAtOnce)
{
    MotorResponse motor;
    const SetPoint cases[] = {setPoint(0x80, 1000), setPoint(0x00, 500), setPoint(0x80, 0),
                              setPoint(0x80, 32767)};
    int64_t now = 0;
    for (const SetPoint &s : cases) {
        SCOPED_TRACE(s.value);
        EXPECT_EQ(motor.runDataAt(3, s, now), RunDataModel::runDataFor(3, s));
        now += 1000;
    }
}

TEST(MotorResponse, WithALagTheSpeedFollowsAFirstOrderStep)
{
    MotorResponse motor;
    motor.setLagMs(100);
    const SetPoint step = setPoint(0x80, 1000);
    const RunData steady = RunDataModel::runDataFor(1, step);

    RunData data = motor.runDataAt(1, step, 0);
    EXPECT_EQ(data.rollspeed, 0);                    // at rest when the step comes
    EXPECT_EQ(data.ecurrent, steady.ecurrent + 500); // half the speed to gain accelerates it
    EXPECT_EQ(data.valtage, steady.valtage - 2 * data.ecurrent);

    // One lag later 63.2 % of the way, then monotonically on, in steps of any size.
    data = motor.runDataAt(1, step, 100);
    EXPECT_EQ(data.rollspeed, 632);
    int previous = data.rollspeed;
    for (int64_t t = 110; t <= 1000; t += 10 + t % 7) {
        data = motor.runDataAt(1, step, t);
        EXPECT_GE(data.rollspeed, previous);
        previous = data.rollspeed;
    }
    data = motor.runDataAt(1, step, 1000);
    EXPECT_EQ(data.rollspeed, 1000);
    EXPECT_EQ(data.ecurrent, steady.ecurrent);
    // The temperature rises 30 times slower: after ten lags it has covered about 28 % of its
    // way up.
    EXPECT_GT(data.temperature, steady.temperature);
    EXPECT_LT(data.temperature, steady.temperature + steady.ecurrent / 20.0);

    // Down again: the speed falls along the same lag; the other fields stay the model's.
    const SetPoint down = setPoint(0x80, 200);
    data = motor.runDataAt(1, down, 1100);
    EXPECT_EQ(data.rollspeed, static_cast<int>(std::lround(200 + 800 * std::exp(-1.0))));
    EXPECT_EQ(data.id, 1);
    EXPECT_EQ(data.signal, steady.signal);
    EXPECT_EQ(data.recode, 0);
}

TEST(MotorResponse, InTheCurrentLoopTheCurrentIsHeldAndTheSpeedLags)
{
    MotorResponse motor;
    motor.setLagMs(50);
    const SetPoint s = setPoint(0x00, 800);
    EXPECT_EQ(motor.runDataAt(1, s, 0).ecurrent, 800);
    const RunData data = motor.runDataAt(1, s, 50);
    EXPECT_EQ(data.ecurrent, 800);
    EXPECT_EQ(data.rollspeed, static_cast<int>(std::lround(200 * (1 - std::exp(-1.0)))));
    EXPECT_EQ(data.valtage, 24000 - 1600);
}
