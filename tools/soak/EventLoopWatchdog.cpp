/*
 * A thread wakes every second and ends the process with exit code 3 once more than limitMs has
 * passed since the last began() or construction. The destructor sets m_stopping under the mutex,
 * wakes the thread and joins it.
 */
#include "EventLoopWatchdog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

EventLoopWatchdog::EventLoopWatchdog(int limitMs)
    : m_limitMs(limitMs), m_beganMs(nowMs()), m_thread([this] { watch(); })
{
}

EventLoopWatchdog::~EventLoopWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void EventLoopWatchdog::began(int upgrade)
{
    m_upgrade = upgrade;
    m_beganMs = nowMs();
}

void EventLoopWatchdog::watch()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate turns true only once m_stopping is set, which ends the loop; a plain timeout
    // returns false and runs the check.
    while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
        if (nowMs() - m_beganMs < m_limitMs)
            continue;
        std::fprintf(stderr,
                     "zoviz-window-soak: upgrade %d has held the window's event loop for %d s, past every "
                     "deadline: the window is stuck, the run ends here\n",
                     m_upgrade.load(), m_limitMs / 1000);
        std::fflush(stderr);
        // _Exit runs no destructors or atexit handlers, so nothing waits on the held event loop.
        std::_Exit(3);
    }
}
