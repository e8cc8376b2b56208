/*
 * Tests SignalWatcher by raising real SIGINT and SIGTERM inside the test process. The first caught
 * signal is recorded at once, and every caught signal is later emitted as terminationRequested
 * when the event loop turns, which waitUntil drives. In SecondSignal::EndsProgram mode the first
 * signal puts the default actions back for both signals, so a second one kills the process; a
 * death test checks this in a child. Only one watcher is active at a time, current() points at it,
 * and destroying it restores the actions that were in place before.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QObject>

#include <csignal>

#include "process/SignalWatcher.h"
#include "support/WaitUntil.h"

// Real signals, raised in this process: raise() runs the handler before it returns, and the event
// loop then tells what it caught.
namespace {

// Keeps the signal numbers in the order the watcher emits them.
struct Caught
{
    explicit Caught(const SignalWatcher &watcher)
    {
        QObject::connect(&watcher, &SignalWatcher::terminationRequested,
                         [this](int signalNumber) { numbers.push_back(signalNumber); });
    }
    std::vector<int> numbers;
};

// Passes null as the new action, so the disposition is only read and stays unchanged.
bool hasDefaultAction(int signalNumber)
{
    struct sigaction action = {};
    ::sigaction(signalNumber, nullptr, &action);
    return action.sa_handler == SIG_DFL;
}

} // namespace

TEST(SignalWatcher, EverySignalComesThroughTheEventLoopAndTheFirstIsKept)
{
    const SignalWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    EXPECT_EQ(SignalWatcher::current(), &watcher);
    EXPECT_EQ(watcher.caughtSignal(), 0);
    Caught caught(watcher);

    // raise() returns only after the handler has run, so the synchronous state can be checked on
    // the very next line.
    ASSERT_EQ(std::raise(SIGTERM), 0);
    // Known at once, before the event loop turns.
    EXPECT_EQ(watcher.caughtSignal(), SIGTERM);
    // In the default mode a second signal is still reported, but it does not replace the first
    // caught one.
    ASSERT_EQ(std::raise(SIGINT), 0);
    // Emission goes through the event loop, so this waits up to 5000 ms for both numbers.
    ASSERT_TRUE(waitUntil([&] { return caught.numbers.size() == 2; }, 5000));
    EXPECT_EQ(caught.numbers, (std::vector<int>{SIGTERM, SIGINT}));
    EXPECT_EQ(watcher.caughtSignal(), SIGTERM);
}

TEST(SignalWatcher, WhenTheSecondEndsTheProgramTheFirstPutsBothDefaultActionsBack)
{
    const SignalWatcher watcher(SignalWatcher::SecondSignal::EndsProgram);
    Caught caught(watcher);
    // While the watcher is active, neither signal has its default action.
    EXPECT_FALSE(hasDefaultAction(SIGINT));
    EXPECT_FALSE(hasDefaultAction(SIGTERM));

    ASSERT_EQ(std::raise(SIGINT), 0);
    // One signal was enough to restore the default for both, so whichever signal comes next ends
    // the program.
    EXPECT_TRUE(hasDefaultAction(SIGINT));
    EXPECT_TRUE(hasDefaultAction(SIGTERM));
    ASSERT_TRUE(waitUntil([&] { return !caught.numbers.empty(); }, 5000));
    EXPECT_EQ(caught.numbers, std::vector<int>{SIGINT});
}

TEST(SignalWatcherDeathTest, ASecondSignalEndsTheProgramAtOnce)
{
    // SIGINT is raised first each time, and then either SIGINT again or SIGTERM.
    for (const int second : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(second);
        // EXPECT_EXIT runs the block in a child process. _Exit(0) is reached only if the second
        // signal failed to kill the child, and a clean exit does not match KilledBySignal.
        EXPECT_EXIT(
            {
                const SignalWatcher watcher(SignalWatcher::SecondSignal::EndsProgram);
                std::raise(SIGINT);
                std::raise(second);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(second), "");
    }
}

TEST(SignalWatcher, OneWatchesAtATimeAndTheEndPutsTheFormerActionsBack)
{
    // SIGTERM is set to be ignored first, so restoring the earlier action can be told apart from a
    // reset to the default.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before), 0);
    {
        const SignalWatcher first;
        // A watcher made while another is active does not watch and does not become current.
        const SignalWatcher second;
        EXPECT_TRUE(first.isWatching());
        EXPECT_FALSE(second.isWatching());
        EXPECT_EQ(SignalWatcher::current(), &first);
    }
    EXPECT_EQ(SignalWatcher::current(), nullptr);
    struct sigaction after = {};
    ::sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // Once the first is gone, another may watch.
    const SignalWatcher next;
    EXPECT_TRUE(next.isWatching());
}
