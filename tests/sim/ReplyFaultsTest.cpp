/*
 * Tests the reply-fault planner. planNext() returns one Plan per reply, saying whether that reply
 * is dropped or corrupted, what noise comes before it and where it is cut. corrupt() damages a
 * built frame in place. Faults come from lists of reply numbers, from rates, or from a seeded
 * random sequence that has to replay exactly, so the helpers plan many replies in a row and
 * compare the plans field by field.
 */
#include "protocol/Crc.h"
#include "protocol/FrameBuilder.h"
#include "sim/ReplyFaults.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Calls planNext() count times on the same planner, so each call moves its reply count on, and
// with random faults also its random sequence.
std::vector<ReplyFaults::Plan> planMany(ReplyFaults &faults, int count, int frameLength = 30)
{
    std::vector<ReplyFaults::Plan> plans;
    for (int i = 0; i < count; ++i)
        plans.push_back(faults.planNext(frameLength));
    return plans;
}

// Compares only the four fault fields, not the ordinal; lists of different lengths never compare
// equal.
bool samePlans(const std::vector<ReplyFaults::Plan> &a, const std::vector<ReplyFaults::Plan> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].drop != b[i].drop || a[i].corrupt != b[i].corrupt || a[i].noise != b[i].noise ||
            a[i].cuts != b[i].cuts)
            return false;
    }
    return true;
}

// Turns every random fault on at once, at rates strictly between 0 and 1, so that the seed shows
// in drops, corruption, noise and cuts alike.
ReplyFaults everything(uint32_t seed)
{
    ReplyFaults faults;
    faults.setSeed(seed);
    faults.splitReplies = true;
    faults.noiseMax = 20;
    faults.dropRate = 0.3;
    faults.corruptRate = 0.3;
    return faults;
}

TEST(ReplyFaults, NoFaultsByDefault)
{
    ReplyFaults faults;
    for (const ReplyFaults::Plan &plan : planMany(faults, 50)) {
        EXPECT_FALSE(plan.drop);
        EXPECT_FALSE(plan.corrupt);
        EXPECT_TRUE(plan.noise.isEmpty());
        EXPECT_TRUE(plan.cuts.empty());
    }
}

TEST(ReplyFaults, ChosenRepliesAreDroppedOrCorruptedByNumber)
{
    ReplyFaults faults;
    // Reply numbers start at 1, and a number can be in both sets: reply 5 is both dropped and
    // corrupted, as the tables below show index by index.
    faults.dropReplies = {2, 5};
    faults.corruptReplies = {1, 5};
    const std::vector<ReplyFaults::Plan> plans = planMany(faults, 6);
    const bool dropped[] = {false, true, false, false, true, false};
    const bool corrupted[] = {true, false, false, false, true, false};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << "reply " << i + 1);
        EXPECT_EQ(plans[i].ordinal, i + 1);
        EXPECT_EQ(plans[i].drop, dropped[i]);
        EXPECT_EQ(plans[i].corrupt, corrupted[i]);
    }
}

TEST(ReplyFaults, SameSeedReplaysTheSameLine)
{
    ReplyFaults first = everything(7);
    ReplyFaults second = everything(7);
    ReplyFaults other = everything(8);
    const auto a = planMany(first, 100);
    EXPECT_TRUE(samePlans(a, planMany(second, 100)));
    // A different seed only has to differ somewhere in the 100 plans, not in every one of them.
    EXPECT_FALSE(samePlans(a, planMany(other, 100)));

    // Seeding again starts the sequence over.
    first.setSeed(7);
    EXPECT_TRUE(samePlans(a, planMany(first, 100)));
}

TEST(ReplyFaults, RatesOfZeroAndOneAreExact)
{
    ReplyFaults always;
    // At 1.0 each of the 50 replies is both dropped and corrupted; the default test already covers
    // the other end, 0.
    always.dropRate = 1.0;
    always.corruptRate = 1.0;
    for (const ReplyFaults::Plan &plan : planMany(always, 50)) {
        EXPECT_TRUE(plan.drop);
        EXPECT_TRUE(plan.corrupt);
    }
}

TEST(ReplyFaults, NoiseAndPiecesStayWithinBounds)
{
    for (const int frameLength : {2, 16, 17, 288}) {
        SCOPED_TRACE(testing::Message() << "frame of " << frameLength);
        // The frame length also serves as the seed, so each size gets its own sequence. With a
        // frame of 2, the only cut strictly between 0 and 2 is 1.
        ReplyFaults faults = everything(frameLength);
        for (const ReplyFaults::Plan &plan : planMany(faults, 200, frameLength)) {
            EXPECT_GE(plan.noise.size(), 1);
            EXPECT_LE(plan.noise.size(), 20);
            // Noise must never hold a start byte, or it could pass for a header.
            EXPECT_FALSE(plan.noise.contains('\x5A'));
            ASSERT_FALSE(plan.cuts.empty());
            EXPECT_LE(plan.cuts.size(), 3u);
            int previous = 0;
            for (const int cut : plan.cuts) {
                EXPECT_GT(cut, previous);
                EXPECT_LT(cut, frameLength);
                previous = cut;
            }
        }
    }
}

TEST(ReplyFaults, CorruptionSpoilsOnlyTheFrameChecksum)
{
    // corrupt() is static and works on bytes alone, so a real reply frame is built and checked to
    // be valid before it is damaged.
    QByteArray frame = buildReplyFrame(0x2000, 0, QByteArray::fromHex("010203"), 1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    ASSERT_TRUE(crc16Verify(bytes, frame.size()));
    const QByteArray original = frame;
    ReplyFaults::corrupt(frame);
    bytes = reinterpret_cast<const uint8_t *>(frame.constData());
    // The first 14 bytes still pass their 8-bit check while the whole-frame 16-bit check fails,
    // and every byte but the last is unchanged, so only the final byte was altered.
    EXPECT_TRUE(crc8Verify(bytes, 14));
    EXPECT_FALSE(crc16Verify(bytes, frame.size()));
    EXPECT_EQ(frame.left(frame.size() - 1), original.left(original.size() - 1));

    // A two-byte frame must come back exactly as it went in.
    QByteArray tooShort("\x5A\x00", 2);
    ReplyFaults::corrupt(tooShort);
    EXPECT_EQ(tooShort, QByteArray("\x5A\x00", 2));
}

} // namespace
