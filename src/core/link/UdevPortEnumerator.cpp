/*
 * Lists the system's serial ports and follows udev's tty events for arrivals and removals; a
 * PeriodicPortScan covers the extra ports, or every port where no monitor can be set up. getPorts
 * fills m_known with the friendly names of the system ports, and onMonitorReadable adds and
 * removes names as events come. No event is heard until setUpNotifications has run.
 */
#include "link/UdevPortEnumerator.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

#include "link/PortScanner.h"

UdevPortEnumerator::UdevPortEnumerator(QObject *parent, const QString &controlSocket)
    : PortEnumerator(parent), m_controlSocket(controlSocket), m_udev(udev_new())
{
    forward(m_scan);
}

UdevPortEnumerator::~UdevPortEnumerator()
{
    // The notifier goes before the monitor whose descriptor it watches; udev_new may have returned
    // null.
    delete m_notifier;
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

QList<PortInfo> UdevPortEnumerator::getPorts()
{
    // Without udev the scan's baseline already holds every port, so the system list is not read.
    if (m_scan.scope() == PeriodicPortScan::Scope::AllPorts)
        return m_scan.takeBaseline();
    QList<PortInfo> ports;
    for (const PortScanner::SystemPort &port : PortScanner::systemPorts()) {
        m_known.insert(port.info.portName, port.info.friendlyName);
        ports.append(port.info);
    }
    ports.append(m_scan.takeBaseline());
    return ports;
}

bool UdevPortEnumerator::setUpNotifications()
{
    // A second call starts neither a second monitor nor the scan anew.
    if (m_scan.isActive())
        return true;
    if (!startMonitor()) {
        qDebug("Setup Notification Failed...");
        m_scan.setScope(PeriodicPortScan::Scope::AllPorts);
    }
    m_scan.start();
    return true;
}

bool UdevPortEnumerator::startMonitor()
{
    // A missing control socket is taken to mean that no daemon runs.
    bool ok = m_udev != nullptr && access(QFile::encodeName(m_controlSocket).constData(), F_OK) == 0;
    if (ok)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    ok = ok && m_monitor != nullptr &&
         udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) >= 0 &&
         udev_monitor_enable_receiving(m_monitor) >= 0;
    // Every failure above leaves ok false and fd -1, which releases a partly built monitor;
    // m_notifier then stays null, so usesUdev() stays false.
    const int fd = ok ? udev_monitor_get_fd(m_monitor) : -1;
    if (fd < 0) {
        if (m_monitor != nullptr) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
        return false;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevPortEnumerator::onMonitorReadable);
    return true;
}

PortInfo UdevPortEnumerator::describeArrival(const QString &portName)
{
    for (const PortScanner::SystemPort &port : PortScanner::systemPorts()) {
        if (port.info.portName == portName)
            return port.info;
    }
    return PortInfo{};
}

void UdevPortEnumerator::onMonitorReadable()
{
    // One event is read each time the socket is readable. The name is copied before the device is
    // released, because its strings belong to the device.
    udev_device *device = udev_monitor_receive_device(m_monitor);
    if (device == nullptr)
        return;
    const QString action = QString::fromLatin1(udev_device_get_action(device));
    const char *sysName = udev_device_get_sysname(device);
    const QString portName = sysName != nullptr ? QString::fromLocal8Bit(sysName) : QString();
    udev_device_unref(device);
    if (portName.isEmpty())
        return;

    if (action == QLatin1String("add")) {
        // Virtual terminals are tty devices too; only what the serial port list knows counts.
        const PortInfo info = describeArrival(portName);
        if (info.portName.isEmpty())
            return;
        m_known.insert(info.portName, info.friendlyName);
        emit deviceDiscovered(info);
    } else if (action == QLatin1String("remove")) {
        const auto known = m_known.constFind(portName);
        // Removals of ports that were never listed are dropped. Erasing the entry means a second
        // removal of the same port is dropped too.
        if (known == m_known.constEnd())
            return;
        const PortInfo info{portName, known.value()};
        m_known.erase(known);
        emit deviceRemoved(info);
    }
}
