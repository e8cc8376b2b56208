#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <QByteArray>

#include "sim/SeededDraws.h"

// Faults of the line that act on the simulator's replies: dropped, corrupted, split into
// pieces, preceded by noise. Replies are numbered from 1 in the order the devices produce them
// (a dropped reply keeps its number). Random choices come from one seeded generator, drawn in
// a fixed order per reply, so the same seed and the same requests give the same line.
class ReplyFaults
{
public:
    struct Plan
    {
        int ordinal = 0;
        bool drop = false;
        bool corrupt = false;  // the frame CRC16 is spoilt
        QByteArray noise;      // sent before the reply
        std::vector<int> cuts; // offsets in the reply where a new piece starts
    };

    void setSeed(uint32_t seed);
    uint32_t seed() const { return m_seed; }

    std::set<int> dropReplies;    // reply numbers to drop
    std::set<int> corruptReplies; // reply numbers whose CRC16 is spoilt
    double dropRate = 0.0;        // chance to drop any other reply
    double corruptRate = 0.0;     // chance to spoil any other reply
    bool splitReplies = false;    // each reply goes out in 2 to 4 pieces
    int noiseMax = 0;             // up to this many noise bytes before each reply; 0: none

    // Decides the faults of the next reply of frameLength bytes.
    Plan planNext(int frameLength);
    int repliesPlanned() const { return m_count; }

    // Spoils the frame CRC16 (its last byte), leaving the header and its CRC8 intact, so the
    // receiver cuts the whole frame and drops it.
    static void corrupt(QByteArray &frame);

private:
    uint32_t next() { return m_draws.next(); }
    double nextUnit() { return m_draws.nextUnit(); }

    uint32_t m_seed = 1;
    SeededDraws m_draws;
    int m_count = 0;
};
