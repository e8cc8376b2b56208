#include "process/SignalWatcher.h"

#include <QMetaObject>
#include <QMutex>

#include <atomic>
#include <csignal>
#include <windows.h>

namespace {

std::atomic<int> g_caught{0};
std::atomic<bool> g_endsProgram{false};
// The watcher the console's handler posts to; the handler runs on a thread of its own.
QMutex g_lock;
SignalWatcher *g_watcher = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const int signalNumber = event == CTRL_C_EVENT ? SIGINT : SIGTERM;
    int none = 0;
    const bool first = g_caught.compare_exchange_strong(none, signalNumber);
    // The next handler is the system's own, which ends the process at once.
    if (!first && g_endsProgram)
        return FALSE;
    {
        QMutexLocker lock(&g_lock);
        if (g_watcher == nullptr)
            return FALSE;
        SignalWatcher *watcher = g_watcher;
        QMetaObject::invokeMethod(
            watcher, [watcher, signalNumber] { emit watcher->terminationRequested(signalNumber); },
            Qt::QueuedConnection);
    }
    // The console is closing, or the user logging off: the system ends the process once this
    // returns, so the program is given a moment to stop through its own paths first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

} // namespace

SignalWatcher::SignalWatcher(SecondSignal second, QObject *parent) : QObject(parent)
{
    if (current() != nullptr)
        return;
    g_caught = 0;
    g_endsProgram = second == SecondSignal::EndsProgram;
    {
        QMutexLocker lock(&g_lock);
        g_watcher = this;
    }
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        QMutexLocker lock(&g_lock);
        g_watcher = nullptr;
        return;
    }
    setCurrent(this);
    m_watching = true;
}

SignalWatcher::~SignalWatcher()
{
    if (!m_watching)
        return;
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    {
        QMutexLocker lock(&g_lock);
        g_watcher = nullptr;
    }
    setCurrent(nullptr);
}

int SignalWatcher::caughtSignal() const
{
    return isWatching() ? g_caught.load() : 0;
}
