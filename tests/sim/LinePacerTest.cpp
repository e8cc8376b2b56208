#include "sim/LinePacer.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMs = 1000000;

// At 10000 baud a byte (10 bits) takes exactly 1 ms, which keeps the expected times readable.
TEST(LinePacer, ByteTimeIsTenBitTimes)
{
    LinePacer pacer;
    EXPECT_EQ(pacer.byteTimeNs(), 0);
    pacer.setBaud(10000);
    EXPECT_EQ(pacer.byteTimeNs(), 1 * kMs);
    pacer.setBaud(19200);
    EXPECT_EQ(pacer.byteTimeNs(), 520833);
    pacer.setBaud(-5);
    EXPECT_EQ(pacer.byteTimeNs(), 0);
}

TEST(LinePacer, PacedBytesLeaveOneByteTimeApart)
{
    LinePacer pacer;
    pacer.setBaud(10000);
    pacer.enqueue("abcdef", 0);
    struct Step
    {
        int64_t now;
        const char *taken;
        int64_t nextDue;
    };
    const Step steps[] = {
        {0, "", 1 * kMs},         {1 * kMs - 1, "", 1 * kMs}, {1 * kMs, "a", 2 * kMs},
        {3500000, "bc", 4 * kMs}, {3600000, "", 4 * kMs},     {100 * kMs, "def", -1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.now << " ns");
        EXPECT_EQ(pacer.take(step.now), QByteArray(step.taken));
        EXPECT_EQ(pacer.nextDueNs(), step.nextDue);
    }
}

TEST(LinePacer, ASegmentWaitsForItsTimeAndForTheLine)
{
    LinePacer pacer;
    pacer.setBaud(10000);
    pacer.enqueue("abcd", 0);     // on the line from 0 to 4 ms
    pacer.enqueue("xy", 2 * kMs); // may start at 2 ms, but the line is busy until 4 ms
    pacer.enqueue("z", 20 * kMs); // the line is idle before it
    EXPECT_EQ(pacer.take(4 * kMs), QByteArray("abcd"));
    EXPECT_EQ(pacer.nextDueNs(), 5 * kMs);
    EXPECT_EQ(pacer.take(5 * kMs), QByteArray("x"));
    EXPECT_EQ(pacer.take(6 * kMs), QByteArray("y"));
    EXPECT_EQ(pacer.nextDueNs(), 21 * kMs);
    EXPECT_EQ(pacer.take(20 * kMs + 999999), QByteArray());
    EXPECT_EQ(pacer.take(21 * kMs), QByteArray("z"));
    EXPECT_TRUE(pacer.isEmpty());
}

TEST(LinePacer, UnpacedSegmentsGoWholeWhenTheirTimeComes)
{
    LinePacer pacer;
    pacer.enqueue("abc", 0);
    pacer.enqueue("de", 2 * kMs);
    EXPECT_EQ(pacer.nextDueNs(), 0);
    EXPECT_EQ(pacer.take(0), QByteArray("abc"));
    EXPECT_EQ(pacer.nextDueNs(), 2 * kMs);
    EXPECT_EQ(pacer.take(1 * kMs), QByteArray());
    EXPECT_EQ(pacer.queuedBytes(), 2u);
    EXPECT_EQ(pacer.take(2 * kMs), QByteArray("de"));
    EXPECT_EQ(pacer.nextDueNs(), -1);
}

TEST(LinePacer, ReceivedBytesArriveAfterTheirTimeOnTheLine)
{
    LinePacer pacer;
    pacer.setBaud(10000);
    // 5 bytes read at 0 ms have fully arrived at 5 ms; 3 more read at 2 ms queue behind them;
    // a byte read long after the line was idle starts when it is read.
    EXPECT_EQ(pacer.received(5, 0), 5 * kMs);
    EXPECT_EQ(pacer.received(3, 2 * kMs), 8 * kMs);
    EXPECT_EQ(pacer.received(1, 20 * kMs), 21 * kMs);

    LinePacer unpaced;
    EXPECT_EQ(unpaced.received(288, 7 * kMs), 7 * kMs);
}

TEST(LinePacer, ClearForgetsQueueAndClocks)
{
    LinePacer pacer;
    pacer.setBaud(10000);
    pacer.enqueue("abc", 50 * kMs);
    pacer.received(100, 0);
    pacer.clear();
    EXPECT_TRUE(pacer.isEmpty());
    EXPECT_EQ(pacer.received(1, 0), 1 * kMs);
    pacer.enqueue("q", 0);
    EXPECT_EQ(pacer.take(1 * kMs), QByteArray("q"));
}

} // namespace
