#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends the process with a line on standard error when the soak has not moved on for too long:
// every upgrade has its deadline on the event loop, so an upgrade that outlives it by far means
// the loop itself is held (a slot that never returns, a modal box nobody closes), which would
// otherwise stop the run without a word. Watches from a thread of its own.
class EventLoopWatchdog
{
public:
    explicit EventLoopWatchdog(int limitMs);
    ~EventLoopWatchdog();
    EventLoopWatchdog(const EventLoopWatchdog &) = delete;
    EventLoopWatchdog &operator=(const EventLoopWatchdog &) = delete;

    // Upgrade n begins: the clock starts again.
    void began(int upgrade);

private:
    void watch();

    const int m_limitMs;
    std::atomic<int> m_upgrade{0};
    std::atomic<long long> m_beganMs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};
