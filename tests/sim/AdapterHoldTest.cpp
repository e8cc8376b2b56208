#include "sim/AdapterHold.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t kMs = 1000000;

// One moment of a case: bytes reach the adapter (put, 0: none), then the PC takes what the
// adapter has passed on by then.
struct Step
{
    int64_t atNs;
    int put;
    int taken;         // bytes take() gives at atNs
    int64_t releaseNs; // when the timer passes on what is still held; -1: nothing held
};

struct Case
{
    const char *name;
    int latencyMs;
    std::vector<Step> steps;
};

// The bytes reaching the adapter are numbered, so that what the PC takes shows both how many go
// and that they go in order, none twice and none lost.
QByteArray numbered(int from, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>((from + i) & 0xFF));
    return bytes;
}

TEST(AdapterHold, PassesBytesOnWhenTheTimerRunsOutOrAPacketIsFull)
{
    const Case cases[] = {
        {"a short reply waits for the timer",
         16,
         {{0, 17, 0, 16 * kMs}, {16 * kMs - 1, 0, 0, 16 * kMs}, {16 * kMs, 0, 17, -1}}},
        {"a reply of a full packet goes at once", 16, {{0, 62, 62, -1}}},
        {"a longer reply passes its first packet at once, the rest on the timer",
         16,
         {{0, 100, 62, 16 * kMs}, {16 * kMs, 0, 38, -1}}},
        {"whole packets go together", 16, {{0, 130, 124, 16 * kMs}, {16 * kMs, 0, 6, -1}}},
        {"latency 0 holds nothing", 0, {{0, 17, 17, -1}, {5 * kMs, 1, 1, -1}, {5 * kMs, 200, 200, -1}}},
        {"replies within the timer go out together",
         16,
         {{0, 17, 0, 16 * kMs}, {5 * kMs, 17, 0, 16 * kMs}, {16 * kMs, 0, 34, -1}}},
        {"pieces that fill a packet go when it is full", 16, {{0, 40, 0, 16 * kMs}, {3 * kMs, 22, 62, -1}}},
        {"the timer starts again at the first byte held after a release",
         16,
         {{0, 17, 0, 16 * kMs},
          {16 * kMs, 0, 17, -1},
          {17 * kMs, 17, 0, 33 * kMs},
          {33 * kMs - 1, 0, 0, 33 * kMs},
          {33 * kMs, 0, 17, -1}}},
        {"after a packet, what is left is timed from its own first byte",
         16,
         {{0, 40, 0, 16 * kMs}, {10 * kMs, 40, 62, 26 * kMs}, {26 * kMs, 0, 18, -1}}},
        {"bytes that came after the timer ran out wait for a timer of their own",
         16,
         {{0, 17, 0, 16 * kMs}, {20 * kMs, 10, 17, 36 * kMs}, {36 * kMs, 0, 10, -1}}},
        {"the longest timer", 255, {{0, 1, 0, 255 * kMs}, {255 * kMs, 0, 1, -1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AdapterHold hold;
        hold.setLatencyMs(c.latencyMs);
        int put = 0;
        int taken = 0;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << "at " << step.atNs << " ns");
            hold.put(numbered(put, step.put), step.atNs);
            put += step.put;
            EXPECT_EQ(hold.take(step.atNs), numbered(taken, step.taken));
            taken += step.taken;
            EXPECT_EQ(hold.releaseNs(), step.releaseNs);
            EXPECT_EQ(hold.isEmpty(), step.releaseNs < 0);
        }
    }
}

TEST(AdapterHold, TheTimerIsOneByteOfMilliseconds)
{
    AdapterHold hold;
    EXPECT_EQ(hold.latencyMs(), 0);
    const struct
    {
        int asked;
        int set;
    } cases[] = {{-1, 0}, {0, 0}, {16, 16}, {255, 255}, {256, 255}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        hold.setLatencyMs(c.asked);
        EXPECT_EQ(hold.latencyMs(), c.set);
    }
}

TEST(AdapterHold, ClearForgetsWhatIsHeld)
{
    AdapterHold hold;
    hold.setLatencyMs(16);
    hold.put("abc", 0);
    hold.clear();
    EXPECT_TRUE(hold.isEmpty());
    EXPECT_EQ(hold.releaseNs(), -1);
    EXPECT_EQ(hold.take(100 * kMs), QByteArray());
    // A new hold starts from its own first byte.
    hold.put("d", 50 * kMs);
    EXPECT_EQ(hold.releaseNs(), 66 * kMs);
}

} // namespace
