/*
 * Routes SIGINT and SIGTERM through a process-wide pipe. The handler writes the signal number as
 * one byte, and a read notifier on the other end emits terminationRequested inside the event loop.
 */
#include "sim/SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    // Only one watcher per process installs the handlers; a second watcher, or a failed pipe,
    // leaves m_notifier null.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onNotified);
}

SignalWatcher::~SignalWatcher()
{
    // Only the watcher that installed the handlers tears them down, and the defaults come back
    // before the pipe closes.
    if (!m_notifier)
        return;
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatcher::onNotified()
{
    unsigned char byte = 0;
    // The non-blocking pipe ends this loop once it is empty, so several queued signals all come
    // out.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}
