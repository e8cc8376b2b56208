#pragma once

#include <cstdint>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "sim/AdapterHold.h"
#include "sim/LinePacer.h"

class QSocketNotifier;

// Writes the simulator's bytes to the line's file descriptor as the pacer lets them go, through
// the hold of a USB-serial adapter when one is simulated (none by default).
//
//   send --> [LinePacer: the line's baud rate] --> [AdapterHold: latency timer, packets] --> fd
//
// The descriptor is non-blocking: bytes the line does not take at once wait for a write
// notification, so a client that does not read never blocks the event loop.
class LineWriter : public QObject
{
    Q_OBJECT

public:
    explicit LineWriter(QObject *parent = nullptr);
    ~LineWriter() override;

    // Starts writing to fd (not owned); a socket is written so that a client gone does not end
    // the process with SIGPIPE. Anything queued for an earlier descriptor is dropped.
    void attach(int fd, bool socket = false);
    // Stops writing and drops everything not yet written.
    void detach();

    LinePacer &pacer() { return m_pacer; }
    const LinePacer &pacer() const { return m_pacer; }
    AdapterHold &hold() { return m_hold; }
    const AdapterHold &hold() const { return m_hold; }
    // The clock of the pacer, in nanoseconds since the writer was made.
    int64_t nowNs() const { return m_clock.nsecsElapsed(); }

    // Queues bytes for the line; returns when they will have left (LinePacer::enqueue), or -1
    // when nothing was queued (no bytes, or no descriptor). The tag names the sender.
    int64_t send(const QByteArray &bytes, int64_t notBeforeNs, int tag = -1);
    // What the sender with this tag has not yet put on the line never leaves
    // (LinePacer::withdraw); what the adapter holds has left the line, and still comes.
    void withdraw(int tag);

    // Nothing queued and nothing waiting for the descriptor.
    bool isIdle() const { return m_pacer.isEmpty() && m_hold.isEmpty() && m_pending.isEmpty(); }

signals:
    void writeFailed(const QString &reason);

private:
    void pump();
    void flush();

    int m_fd = -1;
    bool m_socket = false;
    LinePacer m_pacer;
    AdapterHold m_hold;
    QByteArray m_pending; // due, but not yet taken by the descriptor
    QTimer m_timer;
    QSocketNotifier *m_writeNotifier = nullptr; // a child: deleted with the writer at the latest
    QElapsedTimer m_clock;
};
