/*
 * Builds the list of present ports from two sources: the system's serial port enumeration and the
 * entries of the extra-ports environment variable. systemPorts and extraPorts feed presentPorts,
 * which puts the system's ports first. extraPaths reads the variable through splitExtraPorts,
 * which on ':' systems relies on TcpAddress::entryLength so that a network line's own colons stay
 * inside its entry.
 */
#include "link/PortScanner.h"

#include <QDir>
#include <QSerialPortInfo>

#include "link/PortIdentity.h"
#include "link/TcpAddress.h"

namespace PortScanner {

QString friendlyName(const QString &portName, const QString &description)
{
    const QString trimmed = description.trimmed();
    // A description of only spaces counts as none, so the result is never just " (ttyUSB0)".
    if (trimmed.isEmpty())
        return portName;
    return QStringLiteral("%1 (%2)").arg(trimmed, portName);
}

PortInfo describe(const QSerialPortInfo &info)
{
    return PortInfo{info.portName(), friendlyName(info.portName(), info.description())};
}

QList<SystemPort> systemPorts()
{
    QList<SystemPort> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append({describe(info), info.systemLocation()});
    return ports;
}

QStringList splitExtraPorts(const QString &value)
{
    QStringList entries;
    // The system's list separator, as in PATH: on Windows ';', since its names hold ':' (C:\...).
    if (QDir::listSeparator() != QLatin1Char(':')) {
        entries = value.split(QDir::listSeparator(), Qt::SkipEmptyParts);
        entries.removeDuplicates();
        return entries;
    }
    // Each step skips one entry and its separator. For "a::b", the entries are "a", an empty one
    // of length 0 that is dropped, then "b".
    for (int from = 0; from < value.size();) {
        const int length = TcpAddress::entryLength(value, from);
        if (length > 0)
            entries.append(value.mid(from, length));
        from += length + 1;
    }
    entries.removeDuplicates();
    return entries;
}

QStringList extraPaths()
{
    return splitExtraPorts(qEnvironmentVariable(kExtraPortsVariable));
}

QList<PortInfo> extraPorts()
{
    QList<PortInfo> ports;
    for (const QString &path : extraPaths()) {
        // An extra entry is listed only while PortIdentity reports it as existing, and its own
        // text serves as both name and friendly name.
        if (PortIdentity::of(path).exists())
            ports.append(PortInfo{path, path});
    }
    return ports;
}

QList<PortInfo> presentPorts()
{
    QList<PortInfo> ports;
    for (const SystemPort &port : systemPorts())
        ports.append(port.info);
    ports.append(extraPorts());
    return ports;
}

} // namespace PortScanner
