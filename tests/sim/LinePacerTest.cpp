#include "sim/LinePacer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
    EXPECT_EQ(pacer.enqueue("q", 0), 1 * kMs); // not behind the forgotten segment
    EXPECT_EQ(pacer.take(1 * kMs), QByteArray("q"));
}

// What enqueue() says is what take() does: a segment has left at the time enqueue() gave for
// it and not a nanosecond before, and one held back by its time holds back those behind it.
TEST(LinePacer, EnqueueSaysWhenTheSegmentWillHaveLeft)
{
    struct Segment
    {
        const char *bytes;
        int64_t notBefore;
        int64_t left;
    };
    struct Case
    {
        const char *name;
        int baud;
        std::vector<Segment> segments;
    };
    const Case cases[] = {
        {"paced",
         10000,
         {{"abcd", 0, 4 * kMs}, {"xy", 2 * kMs, 6 * kMs}, {"z", 20 * kMs, 21 * kMs}, {"q", 0, 22 * kMs}}},
        {"unpaced", 0, {{"abcd", 0, 0}, {"xy", 30 * kMs, 30 * kMs}, {"z", 2 * kMs, 30 * kMs}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto queueAll = [&c](LinePacer &pacer) {
            pacer.setBaud(c.baud);
            std::vector<int64_t> left;
            for (const Segment &segment : c.segments)
                left.push_back(pacer.enqueue(segment.bytes, segment.notBefore));
            return left;
        };
        LinePacer pacer;
        const std::vector<int64_t> left = queueAll(pacer);
        for (std::size_t i = 0; i < c.segments.size(); ++i)
            EXPECT_EQ(left[i], c.segments[i].left) << c.segments[i].bytes;
        EXPECT_EQ(pacer.enqueue(QByteArray(), 0), -1);

        // Each segment on a fresh queue, so that every look at the clock is a later one.
        int end = 0;
        for (const Segment &segment : c.segments) {
            SCOPED_TRACE(segment.bytes);
            end += static_cast<int>(std::strlen(segment.bytes));
            LinePacer replay;
            queueAll(replay);
            int taken = 0;
            if (segment.left > 0) {
                taken += replay.take(segment.left - 1).size();
                EXPECT_LT(taken, end);
            }
            taken += replay.take(segment.left).size();
            EXPECT_GE(taken, end);
        }
    }
}

// A sender that loses its power takes back what it has not yet sent: a segment it had begun ends
// where it stands, the ones not begun go, and the others' bytes move up.
TEST(LinePacer, AWithdrawnSenderSendsNoMoreAndTheOthersMoveUp)
{
    LinePacer pacer;
    pacer.setBaud(10000);
    pacer.enqueue("abcd", 0, 1);     // 0 to 4 ms
    pacer.enqueue("xy", 0, 2);       // 4 to 6 ms
    pacer.enqueue("efg", 0, 1);      // 6 to 9 ms
    pacer.enqueue("z", 20 * kMs, 2); // 20 to 21 ms
    EXPECT_EQ(pacer.take(2 * kMs), QByteArray("ab"));

    pacer.withdraw(1);
    EXPECT_EQ(pacer.queuedBytes(), 3u);
    // "ab" ended at 2 ms: 'x' is due at 3 ms, not after "cd".
    EXPECT_EQ(pacer.nextDueNs(), 3 * kMs);
    EXPECT_EQ(pacer.take(3 * kMs), QByteArray("x"));
    EXPECT_EQ(pacer.take(10 * kMs), QByteArray("y"));
    EXPECT_EQ(pacer.take(21 * kMs), QByteArray("z"));
    EXPECT_TRUE(pacer.isEmpty());
    // What comes next queues behind the last byte that really left (at 21 ms).
    EXPECT_EQ(pacer.enqueue("q", 0), 22 * kMs);

    // Nothing of the sender's own left to take back: nothing changes.
    pacer.withdraw(1);
    EXPECT_EQ(pacer.take(22 * kMs), QByteArray("q"));
}

} // namespace
