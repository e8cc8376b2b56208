/*
 * Checks RunSampleStore as a bounded ring of run samples: append overwrites the oldest once full,
 * at() counts from the oldest kept sample, and counters track appends and overwrites until
 * clear(). firstAtOrAfter searches the kept samples by elapsed time across the ring's wrap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "operations/RunSampleStore.h"

namespace {

RunSample sampleAt(qint64 elapsedMs)
{
    RunSample sample;
    sample.elapsedMs = elapsedMs;
    sample.data.rollspeed = static_cast<uint16_t>(elapsedMs);
    return sample;
}

std::vector<qint64> times(const RunSampleStore &store)
{
    std::vector<qint64> result;
    for (std::size_t i = 0; i < store.size(); ++i)
        result.push_back(store.at(i).elapsedMs);
    return result;
}

} // namespace

TEST(RunSampleStore, KeepsTheLatestSamplesInOrderUpToItsBound)
{
    RunSampleStore store(4);
    EXPECT_TRUE(store.isEmpty());
    for (qint64 t : {10, 20, 30})
        store.append(sampleAt(t));
    EXPECT_EQ(times(store), (std::vector<qint64>{10, 20, 30}));
    for (qint64 t : {40, 50, 60})
        store.append(sampleAt(t));
    // Six appends into four slots overwrite the two oldest, leaving 30 to 60.
    EXPECT_EQ(times(store), (std::vector<qint64>{30, 40, 50, 60}));
    EXPECT_EQ(store.latest().data.rollspeed, 60);
    EXPECT_EQ(store.appended(), 6u);
    EXPECT_EQ(store.overwritten(), 2u);
    EXPECT_EQ(store.capacity(), 4u);

    store.clear();
    EXPECT_TRUE(store.isEmpty());
    // clear() also resets the appended counter.
    EXPECT_EQ(store.appended(), 0u);
    store.append(sampleAt(70));
    EXPECT_EQ(times(store), (std::vector<qint64>{70}));
}

TEST(RunSampleStore, FindsTheFirstSampleOfATimeWindowAcrossTheWrap)
{
    RunSampleStore store(5);
    for (qint64 t = 0; t < 8; ++t) // kept: 30, 40, 50, 60, 70, with the ring wrapped
        store.append(sampleAt(t * 10));
    const struct
    {
        qint64 fromMs;
        std::size_t index;
    } cases[] = {{0, 0}, {30, 0}, {31, 1}, {50, 2}, {69, 4}, {70, 4}, {71, 5}, {1000, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fromMs);
        EXPECT_EQ(store.firstAtOrAfter(c.fromMs), c.index);
    }
    // An empty store gives 0, which is its size.
    EXPECT_EQ(RunSampleStore(3).firstAtOrAfter(0), 0u);
}
