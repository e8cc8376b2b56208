#include "link/PeriodicPortScan.h"

#include <algorithm>
#include <utility>

#include "link/PortScanner.h"

namespace {

template <typename List, typename Item> bool holds(const List &list, const Item &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

PeriodicPortScan::PeriodicPortScan(Scope scope, QObject *parent)
    : QObject(parent), m_scope(scope), m_systemPortList(&PortScanner::systemPorts)
{
#ifdef Q_OS_UNIX
    m_deviceFolder = QStringLiteral("/dev");
#endif
    connect(&m_timer, &QTimer::timeout, this, &PeriodicPortScan::scan);
}

void PeriodicPortScan::setSystemPortList(std::function<QList<SystemPort>()> list)
{
    m_systemPortList = std::move(list);
    m_deviceFolderSeen = PortIdentity(); // the next look reads the new list
}

void PeriodicPortScan::setDeviceFolder(const QString &path)
{
    m_deviceFolder = path;
    m_deviceFolderSeen = PortIdentity();
}

void PeriodicPortScan::setScope(Scope scope)
{
    m_scope = scope;
}

QList<PortInfo> PeriodicPortScan::takeBaseline()
{
    m_baseline = look(false);
    QList<PortInfo> ports;
    ports.reserve(static_cast<qsizetype>(m_baseline.size()));
    for (const Entry &entry : m_baseline)
        ports.append(entry.info);
    return ports;
}

void PeriodicPortScan::start(int intervalMs)
{
    m_baseline = look(false);
    m_timer.start(intervalMs);
}

void PeriodicPortScan::stop()
{
    m_timer.stop();
}

void PeriodicPortScan::scan()
{
    const std::vector<Entry> now = look(true);
    if (now == m_baseline)
        return;
    // The new list is the baseline before anything is told, and the signals go out from copies:
    // a slot may ask for the list again.
    const std::vector<Entry> before = std::exchange(m_baseline, now);
    for (const Entry &entry : before) {
        if (!holds(now, entry))
            emit deviceRemoved(entry.info);
    }
    for (const Entry &entry : now) {
        if (!holds(before, entry))
            emit deviceDiscovered(entry.info);
    }
}

std::vector<PeriodicPortScan::Entry> PeriodicPortScan::look(bool scheduled)
{
    std::vector<Entry> entries;
    if (m_scope == Scope::AllPorts)
        entries = systemPorts(scheduled);
    for (const QString &path : PortScanner::extraPaths()) {
        PortIdentity identity = PortIdentity::of(path);
        if (identity.exists())
            entries.push_back({PortInfo{path, path}, std::move(identity)});
    }
    return entries;
}

const std::vector<PeriodicPortScan::Entry> &PeriodicPortScan::systemPorts(bool scheduled)
{
    // The folder is looked at before the list is read, so a change while reading shows next
    // time. A second change within the clock tick of the one seen would leave the folder's
    // change time as it was: so the next scheduled look, a period later, reads once more after
    // every read a change caused. (Looking again at once would not help: it is the same tick.)
    const PortIdentity folder = m_deviceFolder.isEmpty() ? PortIdentity() : PortIdentity::of(m_deviceFolder);
    const bool changed = !folder.exists() || folder != m_deviceFolderSeen;
    if (!changed && !(scheduled && m_readSystemPortsAgain))
        return m_systemPorts;
    m_readSystemPortsAgain = changed;
    m_deviceFolderSeen = folder;
    m_systemPorts.clear();
    for (const SystemPort &port : m_systemPortList())
        m_systemPorts.push_back({port.info, PortIdentity::of(port.location)});
    return m_systemPorts;
}
