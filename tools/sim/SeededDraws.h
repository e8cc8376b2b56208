#pragma once

#include <cstdint>

// The simulator's random numbers: splitmix64, small, fast and the same on every platform and
// standard library, which std::uniform_int_distribution is not; a seed written in a bug report
// must replay anywhere.
class SeededDraws
{
public:
    explicit SeededDraws(uint64_t state = 1) : m_state(state) {}

    void reset(uint64_t state) { m_state = state; }
    uint32_t next();
    // In [0, 1).
    double nextUnit() { return next() / 4294967296.0; }

private:
    uint64_t m_state;
};
