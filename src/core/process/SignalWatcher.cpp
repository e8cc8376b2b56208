/*
 * Holds the platform-neutral parts of the signal watcher: the one process-wide current watcher,
 * and readable names for signal numbers.
 */
#include "process/SignalWatcher.h"

#include <csignal>

namespace {
// Null while no watcher watches; the platform constructors set it only when none is current.
SignalWatcher *g_current = nullptr;
} // namespace

SignalWatcher *SignalWatcher::current()
{
    return g_current;
}

void SignalWatcher::setCurrent(SignalWatcher *watcher)
{
    g_current = watcher;
}

QString SignalWatcher::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
#ifdef SIGHUP
    case SIGHUP:
        return QStringLiteral("SIGHUP");
#endif
#ifdef SIGPIPE
    case SIGPIPE:
        return QStringLiteral("SIGPIPE");
#endif
    // Every other number falls back to its digits after "signal".
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}
