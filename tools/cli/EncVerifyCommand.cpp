/*
 * Runs CryptographicFileMgr::verifyFile on the given path; on success it prints the manager's
 * verify text and exits 0, otherwise the manager's failure texts through EncFile and exit code 4.
 */
#include "EncVerifyCommand.h"

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "EncFile.h"
#include "process/ExitCode.h"
#include "firmware/CryptographicFileMgr.h"

CLI::App *EncVerifyCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("verify", "Check the header CRC16, the sizes and the file MD5");
    CommonOptions::refuseEmpty(command->add_option("FILE", m_file, "The .enc file")->required());
    return command;
}

int EncVerifyCommand::run() const
{
    const QString input = QString::fromStdString(m_file);
    CryptographicFileMgr manager;
    if (!manager.verifyFile(input)) {
        EncFile::printFailure(manager, input);
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kVerifyOkText));
    return ExitCode::kSuccess;
}
