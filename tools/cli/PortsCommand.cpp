#include "PortsCommand.h"

#include <QJsonArray>
#include <QJsonObject>

#include "Console.h"
#include "ExitCode.h"
#include "link/PortScanner.h"

int PortsCommand::run(const CliOptions &options)
{
    const QList<PortInfo> ports = PortScanner::presentPorts();
    if (options.json) {
        QJsonArray array;
        for (const PortInfo &port : ports)
            array.append(QJsonObject{{QStringLiteral("portName"), port.portName},
                                     {QStringLiteral("friendlyName"), port.friendlyName}});
        Console::json(array);
        return ExitCode::kSuccess;
    }
    // An empty list is an answer too; the note goes where it cannot be mistaken for a port.
    if (ports.isEmpty())
        Console::err(QStringLiteral("No serial port present."));
    for (const PortInfo &port : ports)
        Console::out(QStringLiteral("%1\t%2").arg(port.portName, port.friendlyName));
    return ExitCode::kSuccess;
}
