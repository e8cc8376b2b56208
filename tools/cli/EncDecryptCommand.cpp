#include "EncDecryptCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

#include <CLI/CLI.hpp>

#include "Console.h"
#include "ExitCode.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"

namespace {

// A file is written aside and renamed into place, so a failed write leaves no partial image. A
// device or a pipe (/dev/null, a FIFO) is written as it is: renaming would put a regular file in
// its place.
bool writeImage(const PrivateImage &image, const QString &path, QString *error)
{
    const QFileInfo info(path);
    const bool inPlace = info.exists() && !info.isFile();
    QFile device(path);
    QSaveFile file(path);
    QFileDevice &target = inPlace ? static_cast<QFileDevice &>(device) : file;
    if (!target.open(QIODevice::WriteOnly)) {
        *error = target.errorString();
        return false;
    }
    if (!image.copyTo(target, error))
        return false;
    if (inPlace ? device.flush() : file.commit())
        return true;
    *error = target.errorString();
    return false;
}

} // namespace

CLI::App *EncDecryptCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("decrypt", "Write the plain image of an .enc file");
    command->add_option("FILE", m_file, "The .enc file")->required();
    command->add_option("OUT", m_output, "The plain image to write")->required();
    return command;
}

int EncDecryptCommand::run() const
{
    const QString input = QString::fromStdString(m_file);
    const QString output = QString::fromStdString(m_output);
    // The whole image is decrypted and checked before the output is touched, so the output may
    // be the input itself, and a file that fails leaves nothing behind.
    QString reason;
    QString formatError;
    const std::unique_ptr<PrivateImage> image = FirmwareImage::loadEncrypted(input, &reason, &formatError);
    if (image == nullptr) {
        // The format's own text first, as it stands, for scripts that look for it.
        if (!formatError.isEmpty())
            Console::err(formatError);
        Console::error(QStringLiteral("%1: %2").arg(input, reason));
        return ExitCode::kFileError;
    }

    QString error;
    if (!writeImage(*image, output, &error)) {
        Console::error(QStringLiteral("%1: %2").arg(output, error));
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kVerifyOkText));
    Console::out(QString::fromLatin1(CryptographicFileMgr::kDecryptOkText));
    return ExitCode::kSuccess;
}
