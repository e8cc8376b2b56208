#include "EncInfoCommand.h"

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "EncFile.h"
#include "EncInfo.h"
#include "ExitCode.h"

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
    QByteArray file;
    if (!EncFile::read(QString::fromStdString(m_file), &file))
        return ExitCode::kFileError;
    const EncInfo info = EncInfo::read(file);
    if (m_json) {
        Console::json(info.toJson());
    } else {
        for (const QString &line : info.lines())
            Console::out(line);
    }
    if (!info.isComplete()) {
        Console::err(QStringLiteral("ENC file length error!"));
        return ExitCode::kFileError;
    }
    return info.checksHold() ? ExitCode::kSuccess : ExitCode::kFileError;
}
