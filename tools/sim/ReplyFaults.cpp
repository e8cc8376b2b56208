#include "sim/ReplyFaults.h"

#include <algorithm>

#include "protocol/FrameFormat.h"

void ReplyFaults::setSeed(uint32_t seed)
{
    m_seed = seed;
    m_draws.reset(seed);
    m_count = 0;
}

ReplyFaults::Plan ReplyFaults::planNext(int frameLength)
{
    Plan plan;
    plan.ordinal = ++m_count;

    // The four decisions are drawn for every reply, used or not, so that switching the drop or
    // corruption rate on does not move the noise and the pieces of the replies.
    const double dropDraw = nextUnit();
    const double corruptDraw = nextUnit();
    const uint32_t noiseDraw = next();
    const uint32_t pieceDraw = next();

    plan.drop = dropReplies.count(plan.ordinal) > 0 || dropDraw < dropRate;
    plan.corrupt = corruptReplies.count(plan.ordinal) > 0 || corruptDraw < corruptRate;

    if (noiseMax > 0) {
        const int count = 1 + static_cast<int>(noiseDraw % static_cast<uint32_t>(noiseMax));
        for (int i = 0; i < count; ++i) {
            // Noise never holds the start byte, so it cannot pass for a header and swallow the
            // reply behind it; the receiver drops it as it searches for the next start byte.
            uint32_t value = next() % 255;
            if (value >= FrameFormat::kStartByte)
                ++value;
            plan.noise.append(static_cast<char>(value));
        }
    }

    if (splitReplies && frameLength > 1) {
        const int pieces = std::min(2 + static_cast<int>(pieceDraw % 3), frameLength);
        for (int i = 1; i < pieces; ++i)
            plan.cuts.push_back(1 + static_cast<int>(next() % static_cast<uint32_t>(frameLength - 1)));
        std::sort(plan.cuts.begin(), plan.cuts.end());
        plan.cuts.erase(std::unique(plan.cuts.begin(), plan.cuts.end()), plan.cuts.end());
    }
    return plan;
}

void ReplyFaults::corrupt(QByteArray &frame)
{
    if (frame.size() < static_cast<int>(FrameFormat::kFrameOverhead))
        return;
    frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0xA5);
}
