#pragma once

#include <QHash>
#include <QString>

#include "link/PeriodicPortScan.h"
#include "link/PortEnumerator.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

// The system's serial ports, and their arrivals and removals from udev's tty events, read
// from a udev monitor whenever its socket has data: no timer, no polling. udev knows nothing of
// the extra ports (a link to a pseudo-terminal, a network serial bridge), so the periodic scan
// watches those beside it.
//
// This is the one Linux-only part of the port list, built only with ZOVIZ_UDEV. Where the udev
// daemon does not run (a container, WSL) a monitor would open and never hear anything: then
// the periodic scan watches every port instead.
class UdevPortEnumerator : public PortEnumerator
{
    Q_OBJECT

public:
    // The socket whose presence tells that the udev daemon runs.
    static constexpr const char *kUdevControlSocket = "/run/udev/control";

    // controlSocket: where to look for the daemon's socket (tests name another path).
    explicit UdevPortEnumerator(QObject *parent = nullptr,
                                const QString &controlSocket = QString::fromLatin1(kUdevControlSocket));
    ~UdevPortEnumerator() override;

    // The system's ports, then the extra ports; the scan reports what changes after this list.
    QList<PortInfo> getPorts() override;
    // Switches udev's notifications on and starts the scan of the extra ports. Where udev cannot
    // be reached, writes "Setup Notification Failed..." to the debug output and starts the scan
    // of every port instead. True either way: arrivals and removals are reported from now on.
    bool setUpNotifications() override;

    // Whether udev reports the system's ports (after setUpNotifications): false before, and
    // where the scan stands in for it.
    bool usesUdev() const { return m_notifier != nullptr; }

private:
    bool startMonitor();
    void onMonitorReadable();
    PortInfo describeArrival(const QString &portName);

    QString m_controlSocket;
    struct udev *m_udev = nullptr;
    struct udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    // Friendly names of the ports seen, so that a removal, which can no longer be described,
    // carries the same name as the entry it removes.
    QHash<QString, QString> m_known;
    PeriodicPortScan m_scan{PeriodicPortScan::Scope::ExtraPorts};
};
