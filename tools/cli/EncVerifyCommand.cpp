#include "EncVerifyCommand.h"

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "EncFile.h"
#include "ExitCode.h"
#include "firmware/CryptographicFileMgr.h"

CLI::App *EncVerifyCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("verify", "Check the header CRC16 and the file MD5");
    CommonOptions::refuseEmpty(command->add_option("FILE", m_file, "The .enc file")->required());
    return command;
}

int EncVerifyCommand::run() const
{
    QByteArray file;
    if (!EncFile::read(QString::fromStdString(m_file), &file))
        return ExitCode::kFileError;
    CryptographicFileMgr manager;
    if (!manager.verify(file)) {
        Console::err(manager.lastError());
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kVerifyOkText));
    return ExitCode::kSuccess;
}
