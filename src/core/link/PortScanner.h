#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "link/PortInfo.h"

class QSerialPortInfo;

// The list of ports present: the system's serial ports plus the extra ports named in the
// environment. The start-up scan, zoviz-cli ports and the periodic scan read it here.
namespace PortScanner {

// The variable that names ports no enumeration lists (pseudo-terminals, network serial
// bridges), as paths separated by ":".
constexpr const char *kExtraPortsVariable = "ZOVIZ_EXTRA_PORTS";

// "description (portName)", or the bare port name when there is no description.
QString friendlyName(const QString &portName, const QString &description);
PortInfo describe(const QSerialPortInfo &info);

// One of the system's serial ports: its list entry and the path of its device.
struct SystemPort
{
    PortInfo info;
    QString location;
};
// The system's serial ports (QSerialPortInfo's list), in its order.
QList<SystemPort> systemPorts();

// The paths ZOVIZ_EXTRA_PORTS names, in order, each once, whether they exist or not.
QStringList extraPaths();
// Every existing path of ZOVIZ_EXTRA_PORTS, in order; its friendly name is the path itself. A
// link counts while it leads to something.
QList<PortInfo> extraPorts();

// The system's serial ports followed by the extra ports.
QList<PortInfo> presentPorts();

} // namespace PortScanner
