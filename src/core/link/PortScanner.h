#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "link/PortInfo.h"

class QSerialPortInfo;

// The list of ports present: the system's serial ports plus the extra ports named in the
// environment. The start-up scan, zoviz-cli ports and the periodic scan read it here.
namespace PortScanner {

// The variable that names ports no enumeration lists (pseudo-terminals, links, network lines
// "tcp://HOST:PORT"), separated by ":"; a network line's own ':' belongs to it.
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

// The entries of a value of ZOVIZ_EXTRA_PORTS, in order, each once ("tcp://h:2000:/tmp/line":
// "tcp://h:2000" and "/tmp/line"; "tcp://[::1]:2000" is one entry). On Windows the entries are
// separated by ';', as in its PATH ("COM7;tcp://h:2000").
QStringList splitExtraPorts(const QString &value);
// The paths and network lines ZOVIZ_EXTRA_PORTS names, in order, each once, whether they exist
// or not.
QStringList extraPaths();
// Every present entry of ZOVIZ_EXTRA_PORTS, in order: a path while it leads to something (a link
// too), a network line always (PortIdentity). Its friendly name is the entry itself.
QList<PortInfo> extraPorts();

// The system's serial ports followed by the extra ports.
QList<PortInfo> presentPorts();

} // namespace PortScanner
