/*
 * Implements `ports`. It lists PortScanner::presentPorts() either as a JSON array of
 * portName/friendlyName objects or as tab-separated lines on stdout, and exits with success in
 * both cases.
 */
#include "PortsCommand.h"

#include <QJsonArray>
#include <QJsonObject>

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "process/ExitCode.h"
#include "link/PortScanner.h"

CLI::App *PortsCommand::declare(CLI::App &parent)
{
    CLI::App *command =
        parent.add_subcommand("ports", "List the serial ports present: port name, friendly name "
                                       "(with the paths in ZOVIZ_EXTRA_PORTS)");
    CommonOptions::addJson(*command, m_json, "Print a JSON array");
    return command;
}

int PortsCommand::run() const
{
    const QList<PortInfo> ports = PortScanner::presentPorts();
    // In JSON mode an empty result prints an empty array, with no note.
    if (m_json) {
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
    // Each line holds the port name, a tab, then the friendly name, so scripts can split on the
    // tab.
    for (const PortInfo &port : ports)
        Console::out(QStringLiteral("%1\t%2").arg(port.portName, port.friendlyName));
    return ExitCode::kSuccess;
}
