#include "sim/LineWriter.h"

#include <QSocketNotifier>

#include "sim/SimIo.h"

namespace {
constexpr int64_t kNsPerMs = 1000000;
} // namespace

LineWriter::LineWriter(QObject *parent) : QObject(parent)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LineWriter::pump);
}

LineWriter::~LineWriter() = default;

void LineWriter::attach(int fd, bool socket)
{
    detach();
    m_fd = fd;
    m_socket = socket;
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LineWriter::flush);
}

void LineWriter::detach()
{
    m_timer.stop();
    if (m_writeNotifier) {
        // detach() may run from inside the notifier's own signal: let the loop delete it.
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
        m_writeNotifier = nullptr;
    }
    m_fd = -1;
    m_pending.clear();
    m_pacer.clear();
    m_hold.clear();
}

int64_t LineWriter::send(const QByteArray &bytes, int64_t notBeforeNs, int tag)
{
    if (m_fd < 0)
        return -1;
    const int64_t leftNs = m_pacer.enqueue(bytes, notBeforeNs, tag);
    pump();
    return leftNs;
}

void LineWriter::withdraw(int tag)
{
    if (m_fd < 0)
        return;
    // The bytes due by now leave first: they were on the line before the sender stopped.
    pump();
    m_pacer.withdraw(tag);
    pump();
}

void LineWriter::pump()
{
    if (m_fd < 0)
        return;
    const int64_t now = nowNs();
    // Each byte reaches the adapter at the moment it has come off the line, however late this
    // wake-up is, so that the adapter's timer runs from when its first byte really came.
    for (int64_t due = m_pacer.nextDueNs(); due >= 0 && due <= now; due = m_pacer.nextDueNs())
        m_hold.put(m_pacer.take(due), due);
    m_pending.append(m_hold.take(now));
    flush();
    int64_t due = m_pacer.nextDueNs();
    const int64_t nextRelease = m_hold.releaseNs();
    if (nextRelease >= 0 && (due < 0 || nextRelease < due))
        due = nextRelease;
    if (due < 0) {
        m_timer.stop();
        return;
    }
    // Paced bytes go out in slices of whatever is due at each wake-up; a wake-up at least every
    // millisecond keeps a slice at 19200 baud to two bytes or so.
    const int64_t waitNs = due - nowNs();
    const int waitMs = waitNs <= 0 ? 0 : static_cast<int>((waitNs + kNsPerMs - 1) / kNsPerMs);
    m_timer.start(waitMs);
}

void LineWriter::flush()
{
    while (m_fd >= 0 && !m_pending.isEmpty()) {
        const SimIo::Result written = SimIo::write(m_fd, m_socket, m_pending.constData(), m_pending.size());
        if (written.bytes > 0) {
            m_pending.remove(0, static_cast<int>(written.bytes));
            continue;
        }
        if (written.wouldBlock) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        const QString reason = written.error;
        // The line is gone (or refuses bytes): what is due cannot be delivered.
        m_pending.clear();
        emit writeFailed(reason);
        break;
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}
