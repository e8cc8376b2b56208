#include "link/PortScanner.h"

#include <QSerialPortInfo>

#include "link/PortIdentity.h"

namespace PortScanner {

QString friendlyName(const QString &portName, const QString &description)
{
    const QString trimmed = description.trimmed();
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

QStringList extraPaths()
{
    QStringList paths = qEnvironmentVariable(kExtraPortsVariable).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    paths.removeDuplicates();
    return paths;
}

QList<PortInfo> extraPorts()
{
    QList<PortInfo> ports;
    for (const QString &path : extraPaths()) {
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
