/*
 * Opens an .enc file through CryptographicFileMgr, reads it with EncInfo and prints the result as
 * lines or one JSON object. A read error stops before anything is printed to standard output.
 * Otherwise the report is always printed, and the exit code says whether every check held.
 */
#include "EncInfoCommand.h"

#include <QFile>

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "EncFile.h"
#include "EncInfo.h"
#include "process/ExitCode.h"
#include "files/PathText.h"
#include "firmware/CryptographicFileMgr.h"

CLI::App *EncInfoCommand::declare(CLI::App &parent)
{
    CLI::App *command =
        parent.add_subcommand("info", "Show the header, the sizes and whether the checks hold");
    CommonOptions::refuseEmpty(command->add_option("FILE", m_file, "The .enc file")->required());
    CommonOptions::addJson(*command, m_json, "Print a JSON object");
    return command;
}

int EncInfoCommand::run() const
{
    const QString input = QString::fromStdString(m_file);
    CryptographicFileMgr manager;
    QFile file;
    // The manager's refusal is printed in its own words, with any detail after the path.
    if (!manager.open(input, &file)) {
        EncFile::printFailure(manager, input);
        return ExitCode::kFileError;
    }
    const EncInfo info = EncInfo::read(file);
    if (!info.readError().isEmpty()) {
        Console::error(
            PathText::withReason(input, QStringLiteral("the file cannot be read: %1").arg(info.readError())));
        return ExitCode::kFileError;
    }
    if (m_json) {
        Console::json(info.toJson());
    } else {
        for (const QString &line : info.lines())
            Console::out(line);
    }
    // Why the checks were not made: a file too short or too long, or a header that does not fit it.
    if (!info.sizeError().isEmpty())
        Console::err(info.sizeError());
    // An incomplete file is still shown, but its checks count as failing, so it exits with 4.
    return info.checksHold() ? ExitCode::kSuccess : ExitCode::kFileError;
}
