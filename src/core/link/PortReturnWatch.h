#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class SerialManager;

// Waits for a lost port to come back: the port a SerialManager remembers (its object closed when
// the device went away). Every kLookIntervalMs it tries to open that port again by its name; the
// first open that succeeds ends the wait with returned(), and the deadline ends it with gaveUp().
//
// It asks the port itself rather than a list of ports: a line may be any path (a link, a
// pseudo-terminal) or a network line that no list names, and a device that has just come back may
// refuse an open for a moment (its node made before its permissions are set), which the next try
// outlives. A network line's try takes a moment (it connects): the next look waits for it. A stop
// or the deadline ends a try under way. Everything runs on the caller's event loop.
class PortReturnWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kLookIntervalMs = 200;

    explicit PortReturnWatch(SerialManager &manager, QObject *parent = nullptr);

    // Starts waiting up to waitMs; does nothing while a wait runs.
    void start(int waitMs);
    void stop();
    bool isWaiting() const { return m_deadline.isActive(); }
    int waitMs() const { return m_waitMs; }

signals:
    // The port is open again.
    void returned();
    // The wait is over without it; reason says why the last try failed ("no such device" ...).
    void gaveUp(const QString &reason);

private:
    void look();
    void back();

    SerialManager &m_manager;
    QTimer m_look;
    QTimer m_deadline;
    int m_waitMs = 0;
};
