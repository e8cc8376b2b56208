#include "link/UdevPortEnumerator.h"

#include <QDebug>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <libudev.h>
#include <unistd.h>

#include "link/PortScanner.h"

namespace {
// Present while the udev daemon runs; without it a monitor opens but never hears anything.
constexpr const char *kUdevControlSocket = "/run/udev/control";
} // namespace

UdevPortEnumerator::UdevPortEnumerator(QObject *parent) : PortEnumerator(parent), m_udev(udev_new()) {}

UdevPortEnumerator::~UdevPortEnumerator()
{
    delete m_notifier;
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

QList<PortInfo> UdevPortEnumerator::getPorts()
{
    const QList<PortInfo> ports = PortScanner::presentPorts();
    for (const PortInfo &port : ports)
        m_known.insert(port.portName, port.friendlyName);
    return ports;
}

bool UdevPortEnumerator::setUpNotifications()
{
    if (m_notifier != nullptr)
        return true;
    bool ok = m_udev != nullptr && access(kUdevControlSocket, F_OK) == 0;
    if (ok)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    ok = ok && m_monitor != nullptr &&
         udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) >= 0 &&
         udev_monitor_enable_receiving(m_monitor) >= 0;
    const int fd = ok ? udev_monitor_get_fd(m_monitor) : -1;
    if (fd < 0) {
        if (m_monitor != nullptr) {
            udev_monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
        qDebug("Setup Notification Failed...");
        return false;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevPortEnumerator::onMonitorReadable);
    return true;
}

PortInfo UdevPortEnumerator::describeArrival(const QString &portName)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.portName() == portName)
            return PortScanner::describe(info);
    }
    return PortInfo{};
}

void UdevPortEnumerator::onMonitorReadable()
{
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
        if (known == m_known.constEnd())
            return;
        const PortInfo info{portName, known.value()};
        m_known.erase(known);
        emit deviceRemoved(info);
    }
}
