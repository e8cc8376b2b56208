#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One serial port as the port list shows it.
struct PortInfo
{
    // The name the port is opened by ("ttyUSB0", or a path such as "/tmp/zoviz-sim").
    QString portName;
    // The text of the port list entry, unique per port: "USB Serial (ttyUSB0)", the bare port
    // name where the system gives no description, or the path of an extra port.
    QString friendlyName;

    bool operator==(const PortInfo &other) const
    {
        return portName == other.portName && friendlyName == other.friendlyName;
    }
};

Q_DECLARE_METATYPE(PortInfo)
