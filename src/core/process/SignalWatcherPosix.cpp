#include "process/SignalWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGHUP: the terminal went away (an ssh session that dropped); SIGPIPE: the reader of standard
// output or of a report left (`| head -n 1`). Both are stops like the others, not sudden ends.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kWatchedCount = sizeof kWatched / sizeof kWatched[0];

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_caught = 0;
volatile sig_atomic_t g_endsProgram = 0;
struct sigaction g_previous[kWatchedCount] = {};

// After the first signal: a second request to stop ends the program at once, but a broken pipe
// only fails the write that met it (EPIPE), so that stopping never dies on its own last lines.
void restoreDefaults()
{
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kWatched) {
        action.sa_handler = signalNumber == SIGPIPE ? SIG_IGN : SIG_DFL;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

extern "C" void onTerminationSignal(int signalNumber)
{
    const int savedErrno = errno;
    if (g_caught == 0) {
        g_caught = signalNumber;
        if (g_endsProgram != 0)
            restoreDefaults();
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

bool makePipe()
{
    if (::pipe(g_pipe) != 0)
        return false;
    for (const int end : g_pipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

SignalWatcher::SignalWatcher(SecondSignal second, QObject *parent) : QObject(parent)
{
    if (current() != nullptr || !makePipe())
        return;
    setCurrent(this);
    g_caught = 0;
    g_endsProgram = second == SecondSignal::EndsProgram ? 1 : 0;
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    // No watched signal interrupts the handler of another: a second one waits until the first has
    // put the default action back, and then takes it.
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kWatched)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (int index = 0; index < kWatchedCount; ++index)
        ::sigaction(kWatched[index], &action, &g_previous[index]);
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::onNotified);
    m_watching = true;
}

SignalWatcher::~SignalWatcher()
{
    if (!m_watching)
        return;
    for (int index = 0; index < kWatchedCount; ++index)
        ::sigaction(kWatched[index], &g_previous[index], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    setCurrent(nullptr);
}

int SignalWatcher::caughtSignal() const
{
    return isWatching() ? static_cast<int>(g_caught) : 0;
}

void SignalWatcher::onNotified()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}
