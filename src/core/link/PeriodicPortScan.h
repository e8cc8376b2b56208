#pragma once

#include <functional>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "link/PortIdentity.h"
#include "link/PortInfo.h"
#include "link/PortScanner.h"

// Arrivals and removals of ports found by looking: about once a second it lists the ports
// present and compares the list with the one before. Every enumerator uses it: where udev
// reports the system's ports it watches only the extra ports (which udev knows nothing of), and
// where udev cannot be had it watches everything.
//
// A port is the same port while its entry (name and friendly name) and what its path leads to
// (PortIdentity) stay the same. A path that leads somewhere else, or to a device made anew, by
// the next look is reported removed and then arrived: the simulator plugs back in 300 ms after
// it unplugged, well within one period, on a new pseudo-terminal behind the same link.
//
// Listing the system's serial ports is the one costly part of a look (some milliseconds: the
// system reads every tty's description). A port that arrives or goes makes or removes its device
// node, so the list is read again only when the device folder (/dev) changed, and on the look
// a period after that, for a second change within the same tick of the file system's clock;
// otherwise the last list stands. The extra ports cost a stat() each on every look. bench/PortScanBench.cpp
// measures both. With nothing changed a look emits nothing. Signals come from the timer, on the
// thread that owns the scan.
class PeriodicPortScan : public QObject
{
    Q_OBJECT

public:
    enum class Scope
    {
        ExtraPorts, // only the paths of ZOVIZ_EXTRA_PORTS
        AllPorts,   // the system's serial ports, then the extra ports
    };

    static constexpr int kIntervalMs = 1000;

    explicit PeriodicPortScan(Scope scope, QObject *parent = nullptr);

    using SystemPort = PortScanner::SystemPort;
    // Where the system's list of serial ports comes from (PortScanner::systemPorts), and
    // the folder whose change says it may have changed ("/dev" on Unix systems; empty: read the
    // list at every look). Tests stand in for both, as no adapter can be plugged in here.
    void setSystemPortList(std::function<QList<SystemPort>()> list);
    void setDeviceFolder(const QString &path);

    // The next look (or baseline) covers the new scope; while the scan runs, the ports that enter
    // or leave the scope are reported as arrived or removed.
    void setScope(Scope scope);
    Scope scope() const { return m_scope; }

    // The ports of the scope present now, in the list's order. They become the baseline the
    // next look compares with, so a port is reported either in this list or by a later signal,
    // never both and never neither.
    QList<PortInfo> takeBaseline();

    // Takes a baseline and looks every intervalMs from now on.
    void start(int intervalMs = kIntervalMs);
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // One look now: every entry gone or changed is reported removed, in the old list's order,
    // then every new or changed one arrived, in the new list's order.
    void scan();

signals:
    void deviceDiscovered(const PortInfo &info);
    void deviceRemoved(const PortInfo &info);

private:
    struct Entry
    {
        PortInfo info;
        PortIdentity identity;

        bool operator==(const Entry &other) const { return info == other.info && identity == other.identity; }
    };

    // The ports of the scope now; scheduled: a look of the timer (or scan()), a period after the
    // one before.
    std::vector<Entry> look(bool scheduled);
    const std::vector<Entry> &systemPorts(bool scheduled);

    Scope m_scope;
    QTimer m_timer;
    std::vector<Entry> m_baseline;

    std::function<QList<SystemPort>()> m_systemPortList;
    QString m_deviceFolder;
    std::vector<Entry> m_systemPorts;
    PortIdentity m_deviceFolderSeen;
    bool m_readSystemPortsAgain = false;
};
