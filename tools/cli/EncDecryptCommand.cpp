#include "EncDecryptCommand.h"

#include <memory>

#include <CLI/CLI.hpp>

#include "CommonOptions.h"
#include "Console.h"
#include "process/ExitCode.h"
#include "files/OutputFile.h"
#include "files/PathText.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"

CLI::App *EncDecryptCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("decrypt", "Write the plain image of an .enc file");
    CommonOptions::refuseEmpty(command->add_option("FILE", m_file, "The .enc file")->required());
    CommonOptions::refuseEmpty(command->add_option("OUT", m_output, "The plain image to write")->required());
    return command;
}

int EncDecryptCommand::run() const
{
    const QString input = QString::fromStdString(m_file);
    const QString output = QString::fromStdString(m_output);
    const QString clash = OutputFile::clashError(output, {input});
    if (!clash.isEmpty()) {
        Console::error(clash);
        return ExitCode::kUsage;
    }
    // The whole image is decrypted and checked before the output is touched, so a file that
    // fails leaves nothing behind.
    QString reason;
    QString formatError;
    const std::unique_ptr<PrivateImage> image = FirmwareImage::loadEncrypted(input, &reason, &formatError);
    if (image == nullptr) {
        // The format's own text first, as it stands, for scripts that look for it.
        if (!formatError.isEmpty())
            Console::err(formatError);
        Console::error(PathText::withReason(input, reason));
        return ExitCode::kFileError;
    }

    OutputFile target(output);
    QString error;
    if (!target.open() || !image->copyTo(target, &error) || !target.commit()) {
        // copyTo says why itself, reading the copy or writing the output; open and commit do not.
        Console::error(PathText::withReason(output, error.isEmpty() ? target.errorString() : error));
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kVerifyOkText));
    Console::out(QString::fromLatin1(CryptographicFileMgr::kDecryptOkText));
    return ExitCode::kSuccess;
}
