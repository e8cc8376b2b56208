#include "firmware/CryptographicFileMgr.h"

#include <cstring>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "firmware/AesCipher.h"
#include "log/ConsoleLog.h"
#include "protocol/Crc.h"

namespace {

// Reads a whole file; false when it cannot be opened or read to the end.
bool readWholeFile(const QString &path, QByteArray *contents)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *contents = file.readAll();
    const bool ok = file.error() == QFileDevice::NoError;
    file.close();
    return ok;
}

// A write that failed midway leaves a truncated image; remove it so that nobody mistakes it for a
// good one. Only regular files go: the path may name a device or something else we must not touch.
void discardPartialOutput(const QString &path)
{
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

// Flushes and closes an output file; true only when every byte reached the file.
bool finishOutput(QFile &output, bool written)
{
    written = written && output.flush();
    output.close();
    return written && output.error() == QFileDevice::NoError;
}

} // namespace

CryptographicFileMgr::CryptographicFileMgr(QObject *parent) : QObject(parent), m_cipher(new AesCipher) {}

CryptographicFileMgr::~CryptographicFileMgr()
{
    delete m_cipher;
}

bool CryptographicFileMgr::fail(const char *tag, const char *text)
{
    consoleLog(3, tag, "%s", text);
    emit showMessage(QString::fromLatin1(text));
    return false;
}

bool CryptographicFileMgr::verify(const QByteArray &file)
{
    if (file.size() < kOverhead) {
        consoleLog(3, "Verify", "ENC file length error!");
        return false;
    }
    const auto *data = reinterpret_cast<const uint8_t *>(file.constData());
    if (!crc16Verify(data, kHeaderLength)) {
        consoleLog(3, "Verify", "ENC file Header Verify Failed!");
        return false;
    }
    const qsizetype digested = file.size() - EncFileFormat::kDigestLength;
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArrayView(file.constData(), digested), QCryptographicHash::Md5);
    if (std::memcmp(md5.constData(), file.constData() + digested, EncFileFormat::kDigestLength) != 0) {
        consoleLog(3, "Verify", "ENC file verify error!");
        return false;
    }
    consoleLog(1, "Verify", "ENC file verify OK!");
    return true;
}

bool CryptographicFileMgr::checkValid(const QByteArray &file)
{
    if (verify(file))
        return true;
    // This one is shown before it is logged, and the shown text has no exclamation mark.
    emit showMessage(QStringLiteral("ENC file not valid"));
    consoleLog(3, "Decrypt", "ENC file not valid!");
    return false;
}

bool CryptographicFileMgr::decrypt(const QString &encPath, const QString &outPath)
{
    if (!QFile::exists(encPath))
        return fail("File", "ENC File not exists!");
    QByteArray file;
    if (!readWholeFile(encPath, &file))
        return fail("File", "Open ENC file error!");
    if (!checkValid(file))
        return false;
    emit showMessage(QStringLiteral("Processing..."));

    // Every check is done before the output is touched, so a bad file leaves it as it was.
    QFile output(outPath);
    if (!output.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail("File", "Can not create file!");
    const bool decoded =
        EncFileFormat::decodePayload(*m_cipher, file, [&output](const char *data, qint64 length) {
            return output.write(data, length) == length;
        });
    if (!finishOutput(output, decoded)) {
        discardPartialOutput(outPath);
        return fail("File", "Can not create file!");
    }

    emit showMessage(QStringLiteral("Decrypt OK"));
    consoleLog(1, "Decrypt", "Decrypt OK!");
    return true;
}

bool CryptographicFileMgr::decryptToMemory(const QByteArray &file, QByteArray *image)
{
    if (!checkValid(file))
        return false;
    emit showMessage(QStringLiteral("Processing..."));

    QByteArray plain;
    plain.reserve(static_cast<qsizetype>(EncFileFormat::plainLength(file)));
    const bool decoded =
        EncFileFormat::decodePayload(*m_cipher, file, [&plain](const char *data, qint64 length) {
            plain.append(data, static_cast<qsizetype>(length));
            return true;
        });
    if (!decoded)
        return fail("File", "Can not create file!");
    if (image != nullptr)
        *image = plain;

    emit showMessage(QStringLiteral("Decrypt OK"));
    consoleLog(1, "Decrypt", "Decrypt OK!");
    return true;
}

bool CryptographicFileMgr::encrypt(const QString &binPath, uint32_t callerValue, uint8_t selector1,
                                   uint8_t selector2, uint8_t encryptionType)
{
    if (!binPath.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive)) {
        consoleLog(3, "File", "Not Bin File, file name must end with .bin!");
        return false;
    }
    if (!QFile::exists(binPath))
        return fail("File", "Bin File not exists!");
    // An image the size field cannot describe is as unusable as one that cannot be read.
    const QFileInfo info(binPath);
    QByteArray image;
    if (info.size() > EncFileFormat::kMaxImageLength || !readWholeFile(binPath, &image) ||
        image.size() > EncFileFormat::kMaxImageLength)
        return fail("File", "Open Bin file error!");
    emit showMessage(QStringLiteral("Processing..."));

    if (EncFileFormat::payloadLength(image.size(), encryptionType) < 0)
        return fail("Encrypt", "Unsupported encrypt type!");

    // The field is unsigned 32-bit seconds since 1970; times outside it wrap.
    const auto imageTime = static_cast<uint32_t>(info.lastModified().toSecsSinceEpoch());
    QByteArray file;
    if (!EncFileFormat::build(*m_cipher, image, imageTime, callerValue, selector1, selector2, encryptionType,
                              &file))
        return fail("Encrypt", "Can not create enc file!");

    const QString encPath = binPath + QLatin1String(".enc");
    QFile output(encPath);
    if (!output.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail("Encrypt", "Can not create enc file!");
    if (!finishOutput(output, output.write(file) == file.size())) {
        discardPartialOutput(encPath);
        return fail("Encrypt", "Can not create enc file!");
    }

    consoleLog(1, "Encrypt", "Encrypt OK!");
    emit showMessage(QStringLiteral("Encrypt OK"));
    return true;
}
