/*
 * Each call advances the 64-bit state by a fixed step and returns its top 32 bits, mixed.
 */
#include "sim/SeededDraws.h"

uint32_t SeededDraws::next()
{
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}
