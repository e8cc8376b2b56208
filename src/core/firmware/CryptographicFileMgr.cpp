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

bool CryptographicFileMgr::fail(const char *tag, const char *text, Shown shown)
{
    consoleLog(3, tag, "%s", text);
    m_lastError = QString::fromLatin1(text);
    if (shown == Shown::Yes)
        emit showMessage(m_lastError);
    return false;
}

bool CryptographicFileMgr::verify(const QByteArray &file)
{
    m_lastError.clear();
    if (file.size() < kOverhead)
        return fail("Verify", "ENC file length error!", Shown::No);
    const auto *data = reinterpret_cast<const uint8_t *>(file.constData());
    if (!crc16Verify(data, kHeaderLength))
        return fail("Verify", "ENC file Header Verify Failed!", Shown::No);
    const qsizetype digested = file.size() - EncFileFormat::kDigestLength;
    const QByteArray md5 =
        QCryptographicHash::hash(QByteArrayView(file.constData(), digested), QCryptographicHash::Md5);
    if (std::memcmp(md5.constData(), file.constData() + digested, EncFileFormat::kDigestLength) != 0)
        return fail("Verify", "ENC file verify error!", Shown::No);
    consoleLog(1, "Verify", "%s", kVerifyOkText);
    return true;
}

bool CryptographicFileMgr::checkValid(const QByteArray &file)
{
    if (verify(file))
        return true;
    // This one is shown before it is logged, and the shown text has no exclamation mark. It says
    // less than verify's reason, which therefore stays the last error.
    emit showMessage(QStringLiteral("ENC file not valid"));
    consoleLog(3, "Decrypt", "ENC file not valid!");
    return false;
}

bool CryptographicFileMgr::startDecrypt(const QByteArray &file)
{
    if (!checkValid(file))
        return false;
    emit showMessage(QStringLiteral("Processing..."));
    return true;
}

bool CryptographicFileMgr::finishDecrypt(bool decoded)
{
    if (!decoded)
        return fail("File", "Can not create file!");
    emit showMessage(QStringLiteral("Decrypt OK"));
    consoleLog(1, "Decrypt", "%s", kDecryptOkText);
    return true;
}

bool CryptographicFileMgr::decrypt(const QString &encPath, const QString &outPath)
{
    m_lastError.clear();
    if (!QFile::exists(encPath))
        return fail("File", "ENC File not exists!");
    QByteArray file;
    if (!readWholeFile(encPath, &file))
        return fail("File", "Open ENC file error!");
    if (!startDecrypt(file))
        return false;

    // Every check is done before the output is touched, so a bad file leaves it as it was.
    QFile output(outPath);
    if (!output.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail("File", "Can not create file!");
    const bool decoded =
        EncFileFormat::decodePayload(*m_cipher, file, [&output](const char *data, qint64 length) {
            return output.write(data, length) == length;
        });
    const bool written = finishOutput(output, decoded);
    if (!written)
        discardPartialOutput(outPath);
    return finishDecrypt(written);
}

bool CryptographicFileMgr::decrypt(const QByteArray &file, const EncFileFormat::ChunkSink &sink)
{
    m_lastError.clear();
    return startDecrypt(file) && finishDecrypt(EncFileFormat::decodePayload(*m_cipher, file, sink));
}

bool CryptographicFileMgr::decryptToMemory(const QByteArray &file, QByteArray *image)
{
    QByteArray plain;
    plain.reserve(static_cast<qsizetype>(EncFileFormat::plainLength(file)));
    const bool decrypted = decrypt(file, [&plain](const char *data, qint64 length) {
        plain.append(data, static_cast<qsizetype>(length));
        return true;
    });
    if (decrypted && image != nullptr)
        *image = plain;
    return decrypted;
}

bool CryptographicFileMgr::encrypt(const QString &binPath, uint32_t callerValue, uint8_t selector1,
                                   uint8_t selector2, uint8_t encryptionType)
{
    m_lastError.clear();
    if (!binPath.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        return fail("File", "Not Bin File, file name must end with .bin!", Shown::No);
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

    consoleLog(1, "Encrypt", "%s", kEncryptOkText);
    emit showMessage(QStringLiteral("Encrypt OK"));
    return true;
}
