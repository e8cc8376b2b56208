#include "link/PortScanner.h"

#include <QFileInfo>
#include <QSerialPortInfo>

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

QList<PortInfo> extraPorts()
{
    QList<PortInfo> ports;
    const QString value = qEnvironmentVariable(kExtraPortsVariable);
    for (const QString &path : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QFileInfo::exists(path))
            ports.append(PortInfo{path, path});
    }
    return ports;
}

QList<PortInfo> presentPorts()
{
    QList<PortInfo> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append(describe(info));
    ports.append(extraPorts());
    return ports;
}

} // namespace PortScanner
