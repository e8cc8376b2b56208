/*
 * Serves one client end of the line: the read notifier drains the descriptor into received() and
 * emits arrived() stamped by the writer's pacer, while m_writer sends the answers. On a socket, a
 * failed or ended read, or a write failure, emits closed() once, guarded by m_closed, and silences
 * the notifier. A terminal end instead disables the notifier and has m_readRetry re-enable it
 * after kReadRetryMs, logging only when a stall begins. shut() and the destructor stop the timer,
 * notifier and writer before acting on the socket; only the destructor closes it.
 */
#include "sim/SimEnd.h"

#include <QSocketNotifier>

#include "sim/SimIo.h"

namespace {
constexpr int kReadRetryMs = 100;
} // namespace

SimEnd::SimEnd(int fd, Kind kind, const QString &name, QObject *parent)
    : QObject(parent), m_fd(fd), m_kind(kind), m_name(name),
      m_readNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    m_writer.attach(fd, kind == Kind::Socket);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimEnd::onReadable);
    m_readRetry.setSingleShot(true);
    // The timer can still fire after shut(); the m_closed check keeps a shut end from listening
    // again.
    connect(&m_readRetry, &QTimer::timeout, this, [this] {
        if (!m_closed)
            m_readNotifier->setEnabled(true);
    });
    // A write failure ends only a socket end; a terminal end just logs it and keeps reading.
    connect(&m_writer, &LineWriter::writeFailed, this, [this](const QString &reason) {
        emit logLine(QStringLiteral("write failed on %1: %2").arg(m_name, reason));
        if (m_kind == Kind::Socket && !m_closed) {
            m_closed = true;
            m_readNotifier->setEnabled(false);
            emit closed(reason);
        }
    });
}

SimEnd::~SimEnd()
{
    m_readRetry.stop();
    m_readNotifier->setEnabled(false);
    m_writer.detach();
    if (m_kind == Kind::Socket)
        SimIo::closeSocket(m_fd);
}

void SimEnd::shut()
{
    m_closed = true;
    m_readRetry.stop();
    m_readNotifier->setEnabled(false);
    m_writer.detach();
    if (m_kind == Kind::Socket)
        SimIo::shutdownSocket(m_fd);
}

void SimEnd::onReadable()
{
    qint64 count = 0;
    char chunk[4096];
    QString failure;
    // Reads until the descriptor would block, so one activation drains all that is queued; count
    // sums every chunk, e.g. 4096 and then 100 gives 4196.
    for (;;) {
        const SimIo::Result got = SimIo::read(m_fd, m_kind == Kind::Socket, chunk, sizeof chunk);
        if (got.bytes > 0) {
            m_received.append(chunk, static_cast<int>(got.bytes));
            count += got.bytes;
            continue;
        }
        if (got.wouldBlock)
            break;
        failure = got.endOfFile ? QStringLiteral("end of file") : got.error;
        break;
    }
    if (!failure.isEmpty() && m_kind == Kind::Socket) {
        // The client has gone; what it sent before still counts.
        m_closed = true;
        m_readNotifier->setEnabled(false);
        if (count > 0)
            emit arrived(m_writer.pacer().received(static_cast<std::size_t>(count), m_writer.nowNs()));
        emit closed(failure);
        return;
    }
    if (!failure.isEmpty()) {
        // EIO (nobody holds the other side) or end of file: the line reports readiness without
        // end, so stop listening for a while instead of spinning, and look again later.
        if (!m_readStalled)
            emit logLine(QStringLiteral("the line reads nothing (%1); looking again every %2 ms")
                             .arg(m_name)
                             .arg(kReadRetryMs));
        m_readStalled = true;
        m_readNotifier->setEnabled(false);
        m_readRetry.start(kReadRetryMs);
    }
    // A terminal read that stalled after bringing bytes falls through here, so those bytes are
    // still announced and the stall flag cleared.
    if (count == 0)
        return;
    m_readStalled = false;
    emit arrived(m_writer.pacer().received(static_cast<std::size_t>(count), m_writer.nowNs()));
}
