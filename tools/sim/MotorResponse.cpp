/*
 * Turns RunDataModel's steady run data into what a motor with a lag would report. The rollspeed,
 * the temperature and the time of the previous call are kept between calls.
 */
#include "sim/MotorResponse.h"

#include <algorithm>
#include <cmath>

#include "sim/RunDataModel.h"

namespace {

constexpr int kThermalLagFactor = 30;

uint16_t clampToField(double value)
{
    // Rounds to the nearest integer and clamps to the 16-bit field, so a sag below zero reports 0.
    return static_cast<uint16_t>(std::clamp(std::lround(value), 0L, 65535L));
}

// The share of the way to its target a first-order lag covers in elapsedMs.
double approach(double elapsedMs, double lagMs)
{
    // With elapsedMs equal to lagMs this is 1 - e^-1, about 0.63 of the way; with 0 ms it is 0.
    return 1.0 - std::exp(-elapsedMs / lagMs);
}

} // namespace

RunData MotorResponse::runDataAt(uint8_t deviceId, const SetPoint &setPoint, int64_t nowMs)
{
    const RunData steady = RunDataModel::runDataFor(deviceId, setPoint);
    // A lag of 0 leaves the kept state untouched.
    if (m_lagMs == 0)
        return steady;

    if (!m_started) {
        // A motor at rest, at the temperature of the room.
        m_started = true;
        m_lastMs = nowMs;
        m_rollspeed = 0.0;
        m_temperature = RunDataModel::runDataFor(deviceId, SetPoint{}).temperature;
    }
    // A clock that went back counts as no time passed.
    const double elapsedMs = static_cast<double>(std::max<int64_t>(nowMs - m_lastMs, 0));
    m_lastMs = nowMs;

    m_rollspeed += (steady.rollspeed - m_rollspeed) * approach(elapsedMs, m_lagMs);
    double ecurrent = steady.ecurrent;
    if (setPoint.mode & SetPoint::kSpeedLoop)
        ecurrent += std::abs(steady.rollspeed - m_rollspeed) / 2.0;
    const double hotTemperature = steady.temperature + ecurrent / 20.0;
    m_temperature += (hotTemperature - m_temperature) * approach(elapsedMs, m_lagMs * kThermalLagFactor);

    RunData data = steady;
    data.rollspeed = clampToField(m_rollspeed);
    data.ecurrent = clampToField(ecurrent);
    data.valtage = clampToField(steady.valtage - 2.0 * ecurrent);
    data.temperature = clampToField(m_temperature);
    return data;
}

const char *MotorResponse::description()
{
    return "With --motor-lag T the motor takes time: rollspeed moves toward the value above along\n"
           "a first-order lag of T ms; in the speed loop ecurrent adds half the speed still to gain;\n"
           "valtage sags by 2 per unit of ecurrent; temperature moves toward its value above plus\n"
           "ecurrent / 20, 30 times slower.";
}
