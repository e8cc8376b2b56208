#include "EncCommand.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "Console.h"
#include "CoreLogRelay.h"
#include "EncInfo.h"
#include "ExitCode.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"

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

// The messages of one core operation: what went well on standard output, the rest on standard
// error, as they stand.
void printCaptured(CoreLogRelay &log)
{
    for (const CoreLogRelay::Message &message : log.takeCaptured()) {
        if (message.level == 3)
            Console::err(message.text);
        else
            Console::out(message.text);
    }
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

int EncCommand::runVerify(const CliOptions &options, CoreLogRelay &log)
{
    QByteArray file;
    if (!readEncFile(QString::fromStdString(options.file), &file))
        return ExitCode::kFileError;
    CryptographicFileMgr manager;
    log.beginCapture();
    const bool ok = manager.verify(file);
    printCaptured(log);
    return ok ? ExitCode::kSuccess : ExitCode::kFileError;
}

int EncCommand::runDecrypt(const CliOptions &options, CoreLogRelay &log)
{
    const QString input = QString::fromStdString(options.file);
    const QString output = QString::fromStdString(options.output);
    // Read first: the output may be the input itself.
    QByteArray file;
    {
        QFile source(input);
        if (source.open(QIODevice::ReadOnly))
            file = source.readAll();
    }
    CryptographicFileMgr manager;
    log.beginCapture();
    const bool ok = manager.decrypt(input, output);
    printCaptured(log);
    if (!ok)
        return ExitCode::kFileError;

    // The file's own checks pass for a file made with another key, which decrypts to wrong
    // bytes; the image MD5 in the header tells.
    QFile written(output);
    QByteArray image;
    if (written.open(QIODevice::ReadOnly))
        image = written.readAll();
    written.close();
    const QByteArray expected = file.mid(EncFileFormat::kImageMd5Offset, EncFileFormat::kDigestLength);
    if (QCryptographicHash::hash(image, QCryptographicHash::Md5) != expected) {
        if (QFileInfo(output).isFile())
            QFile::remove(output);
        Console::error(QStringLiteral("the decrypted image does not match the image MD5 in the header (made "
                                      "with another key?); %1 removed")
                           .arg(output));
        return ExitCode::kFileError;
    }
    return ExitCode::kSuccess;
}

int EncCommand::runEncrypt(const CliOptions &options, CoreLogRelay &log)
{
    const QString input = QString::fromStdString(options.file);
    CryptographicFileMgr manager;
    log.beginCapture();
    const bool ok = manager.encrypt(input, options.callerValue, options.selector1, options.selector2,
                                    static_cast<uint8_t>(options.encryptType));
    printCaptured(log);
    if (!ok)
        return ExitCode::kFileError;
    Console::out(input + QStringLiteral(".enc"));
    return ExitCode::kSuccess;
}
