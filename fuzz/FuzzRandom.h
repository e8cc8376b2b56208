#pragma once

#include <cstddef>
#include <cstdint>

// A small deterministic generator (splitmix64): the same seed always gives the same inputs and
// the same cuts, so any finding can be replayed from its seed or its input file alone.
class FuzzRandom
{
public:
    explicit FuzzRandom(uint64_t seed) : m_state(seed) {}

    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform enough in [0, bound); 0 for a bound of 0.
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(next() % bound); }

    uint8_t byte() { return static_cast<uint8_t>(next()); }

    // A seed taken from every byte of an input (FNV-1a), for choices that must follow the input.
    static uint64_t seedFrom(const uint8_t *data, std::size_t size)
    {
        uint64_t hash = 0xCBF29CE484222325ull;
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ data[i]) * 0x100000001B3ull;
        return hash;
    }

private:
    uint64_t m_state;
};
