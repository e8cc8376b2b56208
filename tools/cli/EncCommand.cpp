#include "EncCommand.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <memory>

#include "Console.h"
#include "EncInfo.h"
#include "ExitCode.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"

namespace {

// The format's own texts for a file that cannot be had; false after printing one.
bool readEncFile(const QString &path, QByteArray *contents)
{
    if (!QFileInfo::exists(path)) {
        Console::err(QStringLiteral("ENC File not exists!"));
        return false;
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        Console::err(QStringLiteral("Open ENC file error!"));
        return false;
    }
    *contents = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        Console::err(QStringLiteral("Open ENC file error!"));
        return false;
    }
    return true;
}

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

int EncCommand::runInfo(const CliOptions &options)
{
    QByteArray file;
    if (!readEncFile(QString::fromStdString(options.file), &file))
        return ExitCode::kFileError;
    const EncInfo info = EncInfo::read(file);
    if (options.json) {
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

int EncCommand::runVerify(const CliOptions &options)
{
    QByteArray file;
    if (!readEncFile(QString::fromStdString(options.file), &file))
        return ExitCode::kFileError;
    CryptographicFileMgr manager;
    if (!manager.verify(file)) {
        Console::err(manager.lastError());
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kVerifyOkText));
    return ExitCode::kSuccess;
}

int EncCommand::runDecrypt(const CliOptions &options)
{
    const QString input = QString::fromStdString(options.file);
    const QString output = QString::fromStdString(options.output);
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

int EncCommand::runEncrypt(const CliOptions &options)
{
    const QString input = QString::fromStdString(options.file);
    CryptographicFileMgr manager;
    if (!manager.encrypt(input, options.callerValue, options.selector1, options.selector2,
                         static_cast<uint8_t>(options.encryptType))) {
        Console::err(manager.lastError());
        return ExitCode::kFileError;
    }
    Console::out(QString::fromLatin1(CryptographicFileMgr::kEncryptOkText));
    Console::out(input + QStringLiteral(".enc"));
    return ExitCode::kSuccess;
}
