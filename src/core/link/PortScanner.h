#pragma once

#include <QList>
#include <QString>

#include "link/PortInfo.h"

class QSerialPortInfo;

// The start-up scan: the system's serial ports plus the extra ports named in the environment.
namespace PortScanner {

// The variable that names ports no enumeration lists (pseudo-terminals, network serial
// bridges), as paths separated by ":".
constexpr const char *kExtraPortsVariable = "ZOVIZ_EXTRA_PORTS";

// "description (portName)", or the bare port name when there is no description.
QString friendlyName(const QString &portName, const QString &description);
PortInfo describe(const QSerialPortInfo &info);

// Every existing path of ZOVIZ_EXTRA_PORTS, in order; its friendly name is the path itself.
QList<PortInfo> extraPorts();

// QSerialPortInfo's list followed by the extra ports.
QList<PortInfo> presentPorts();

} // namespace PortScanner
