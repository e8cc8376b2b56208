#pragma once

#include <QHash>

#include "link/PortEnumerator.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// The system's serial ports, and their arrivals and removals from udev's tty events, read
// from a udev monitor whenever its socket has data: no timer, no polling.
class UdevPortEnumerator : public PortEnumerator
{
    Q_OBJECT

public:
    explicit UdevPortEnumerator(QObject *parent = nullptr);
    ~UdevPortEnumerator() override;

    QList<PortInfo> getPorts() override;
    // Fails (with "Setup Notification Failed..." on the debug output) where udev cannot be
    // reached, such as in a container without a udev daemon.
    bool setUpNotifications() override;

private:
    void onMonitorReadable();
    PortInfo describeArrival(const QString &portName);

    struct udev *m_udev = nullptr;
    struct udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // Friendly names of the ports seen, so that a removal, which can no longer be described,
    // carries the same name as the entry it removes.
    QHash<QString, QString> m_known;
};
