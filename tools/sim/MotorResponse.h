#pragma once

#include <cstdint>

#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"

// The motor behind a simulated controller's run data. With a lag of 0 the run data is
// RunDataModel's at once, whatever came before. With a lag of T ms the motor takes time, as a
// real one does, so that a live view has something to show:
//
//   rollspeed    moves toward the model's rollspeed along a first-order lag of T
//   ecurrent     the model's ecurrent, plus half the speed still to gain in the speed loop
//                (the current that accelerates the motor)
//   valtage      the model's 24000, less 2 per unit of ecurrent (the supply sags under load)
//   temperature  moves toward the model's temperature plus ecurrent / 20, 30 times slower
//
// Deterministic for a given sequence of set-points and times, so a test can follow it.
class MotorResponse
{
public:
    void setLagMs(int lagMs) { m_lagMs = lagMs > 0 ? lagMs : 0; }
    int lagMs() const { return m_lagMs; }

    // The run data at nowMs (any monotonic clock) for this set-point, which has held since the
    // previous call.
    RunData runDataAt(uint8_t deviceId, const SetPoint &setPoint, int64_t nowMs);

    // The model in words, for the simulator's help text.
    static const char *description();

private:
    int m_lagMs = 0;
    bool m_started = false;
    int64_t m_lastMs = 0;
    double m_rollspeed = 0.0;
    double m_temperature = 0.0;
};
