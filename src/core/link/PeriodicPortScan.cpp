#include "link/PeriodicPortScan.h"

#include <algorithm>
#include <utility>

#include <QSerialPortInfo>

#include "link/PortScanner.h"

namespace {

template <typename List, typename Item> bool holds(const List &list, const Item &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

PeriodicPortScan::PeriodicPortScan(Scope scope, QObject *parent) : QObject(parent), m_scope(scope)
{
    connect(&m_timer, &QTimer::timeout, this, &PeriodicPortScan::scan);
}

void PeriodicPortScan::setScope(Scope scope)
{
    m_scope = scope;
    m_baseline = look();
}

QList<PortInfo> PeriodicPortScan::takeBaseline()
{
    m_baseline = look();
    QList<PortInfo> ports;
    ports.reserve(static_cast<qsizetype>(m_baseline.size()));
    for (const Entry &entry : m_baseline)
        ports.append(entry.info);
    return ports;
}

void PeriodicPortScan::start(int intervalMs)
{
    m_baseline = look();
    m_timer.start(intervalMs);
}

void PeriodicPortScan::stop()
{
    m_timer.stop();
}

void PeriodicPortScan::scan()
{
    const std::vector<Entry> now = look();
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

std::vector<PeriodicPortScan::Entry> PeriodicPortScan::look() const
{
    std::vector<Entry> entries;
    if (m_scope == Scope::AllPorts) {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            entries.push_back({PortScanner::describe(info), PortIdentity::of(info.systemLocation())});
    }
    for (const QString &path : PortScanner::extraPaths()) {
        PortIdentity identity = PortIdentity::of(path);
        if (identity.exists())
            entries.push_back({PortInfo{path, path}, std::move(identity)});
    }
    return entries;
}
