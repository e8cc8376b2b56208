#include "firmware/CryptographicFileMgr.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "firmware/AesCipher.h"
#include "firmware/EncFileReader.h"
#include "files/InputPath.h"
#include "files/OutputFile.h"
#include "log/ConsoleLog.h"

namespace {

const char kOpenEncError[] = "Open ENC file error!";
const char kOpenBinError[] = "Open Bin file error!";

// Reads a plain image whole, into memory as the format builds its file there; only an image the
// size field can describe. False with *why otherwise.
bool readImage(const QString &path, QByteArray *image, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    const qint64 length = file.size();
    if (length > EncFileFormat::kMaxImageLength) {
        *why = QStringLiteral("the image is too large: %1 bytes, at most %2 fit an encrypted firmware file")
                   .arg(length)
                   .arg(EncFileFormat::kMaxImageLength);
        return false;
    }
    QByteArray contents(static_cast<qsizetype>(length), Qt::Uninitialized);
    qint64 count = 0;
    while (count < length) {
        const qint64 n = file.read(contents.data() + count, length - count);
        if (n <= 0)
            break;
        count += n;
    }
    char more = 0;
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    // Read to the length it had when it was opened, and not a byte beyond.
    if (count != length || file.read(&more, 1) != 0) {
        *why = QStringLiteral("the image changed while it was read");
        return false;
    }
    *image = contents;
    return true;
}

// What the header alone tells, in verify's order, so that a file of any length is judged before
// its payload is read: its length, the header CRC16, then its image size and encryption type
// against its payload. Empty when all of it holds.
QString headerError(const EncFileReader &reader)
{
    QString error = reader.lengthError();
    if (error.isEmpty() && !reader.headerCrcHolds())
        error = QStringLiteral("ENC file Header Verify Failed!");
    return error.isEmpty() ? reader.fieldError() : error;
}

} // namespace

CryptographicFileMgr::CryptographicFileMgr(QObject *parent) : QObject(parent), m_cipher(new AesCipher) {}

CryptographicFileMgr::~CryptographicFileMgr()
{
    delete m_cipher;
}

void CryptographicFileMgr::clearError()
{
    m_lastError.clear();
    m_lastErrorDetail.clear();
}

bool CryptographicFileMgr::fail(const char *tag, const QString &text, Shown shown, const QString &detail)
{
    consoleLog(3, tag, "%s", qPrintable(text));
    m_lastError = text;
    m_lastErrorDetail = detail;
    if (shown == Shown::Yes)
        emit showMessage(m_lastError);
    return false;
}

bool CryptographicFileMgr::openInput(const QString &encPath, QFile *file, Shown shown)
{
    const InputPath input(encPath);
    switch (input.kind()) {
    case InputPath::Kind::File:
        break;
    case InputPath::Kind::Missing:
        return fail("File", "ENC File not exists!", shown);
    case InputPath::Kind::LinkLoop:
        return fail("File", "ENC File not exists!", shown, input.reason());
    default:
        return fail("File", kOpenEncError, shown, input.reason());
    }
    file->setFileName(encPath);
    if (!file->open(QIODevice::ReadOnly))
        return fail("File", kOpenEncError, shown, file->errorString());
    return true;
}

CryptographicFileMgr::Verdict CryptographicFileMgr::check(EncFileReader &reader, Shown shown)
{
    const auto unreadable = [&] {
        fail("File", kOpenEncError, shown, reader.readError());
        return Verdict::Unreadable;
    };
    if (!reader.readHeader())
        return unreadable();
    QString error = headerError(reader);
    if (error.isEmpty()) {
        QByteArray computed;
        QByteArray stored;
        if (!reader.readDigests(&computed, &stored))
            return unreadable();
        if (computed != stored)
            error = QStringLiteral("ENC file verify error!");
    }
    if (!error.isEmpty()) {
        fail("Verify", error, Shown::No);
        return Verdict::Invalid;
    }
    consoleLog(1, "Verify", "%s", kVerifyOkText);
    return Verdict::Valid;
}

bool CryptographicFileMgr::verify(QIODevice &file)
{
    clearError();
    EncFileReader reader(file);
    return check(reader, Shown::No) == Verdict::Valid;
}

bool CryptographicFileMgr::verify(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return verify(buffer);
}

bool CryptographicFileMgr::verifyFile(const QString &encPath)
{
    clearError();
    QFile file;
    return openInput(encPath, &file, Shown::No) && verify(file);
}

bool CryptographicFileMgr::open(const QString &encPath, QFile *file)
{
    clearError();
    return openInput(encPath, file, Shown::No);
}

bool CryptographicFileMgr::startDecrypt(EncFileReader &reader)
{
    switch (check(reader, Shown::Yes)) {
    case Verdict::Valid:
        emit showMessage(QStringLiteral("Processing..."));
        return true;
    case Verdict::Invalid:
        // This one is shown before it is logged, and the shown text has no exclamation mark. It
        // says less than verify's reason, which therefore stays the last error.
        emit showMessage(QStringLiteral("ENC file not valid"));
        consoleLog(3, "Decrypt", "ENC file not valid!");
        return false;
    case Verdict::Unreadable:
        break;
    }
    return false;
}

bool CryptographicFileMgr::finishDecrypt(bool decoded, const EncFileReader &reader)
{
    if (!decoded && reader.readFailed())
        return fail("File", kOpenEncError, Shown::Yes, reader.readError());
    if (!decoded)
        return fail("File", "Can not create file!");
    emit showMessage(QStringLiteral("Decrypt OK"));
    consoleLog(1, "Decrypt", "%s", kDecryptOkText);
    return true;
}

bool CryptographicFileMgr::decrypt(const QString &encPath, const QString &outPath)
{
    clearError();
    // Written over its own input, the file would be gone.
    const QString clash = OutputFile::clashError(outPath, {encPath});
    if (!clash.isEmpty())
        return fail("File", "Can not create file!", Shown::Yes, clash);
    QFile input;
    if (!openInput(encPath, &input, Shown::Yes))
        return false;
    EncFileReader reader(input);
    if (!startDecrypt(reader))
        return false;

    // Every check is done before the output is touched, and the output is put in place whole or
    // not at all, so a bad file leaves an earlier one as it was.
    OutputFile output(outPath);
    if (!output.open())
        return fail("File", "Can not create file!", Shown::Yes, output.errorString());
    const bool decoded = reader.decode(
        *m_cipher, [&output](const char *data, qint64 length) { return output.write(data, length); });
    return finishDecrypt(decoded && output.commit(), reader);
}

bool CryptographicFileMgr::decrypt(QIODevice &file, const EncFileFormat::ChunkSink &sink)
{
    clearError();
    EncFileReader reader(file);
    return startDecrypt(reader) && finishDecrypt(reader.decode(*m_cipher, sink), reader);
}

bool CryptographicFileMgr::decrypt(const QByteArray &file, const EncFileFormat::ChunkSink &sink)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    return decrypt(buffer, sink);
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
    clearError();
    if (!binPath.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        return fail("File", "Not Bin File, file name must end with .bin!", Shown::No);
    // FILE.enc may be a link to FILE itself.
    const QString encPath = binPath + QLatin1String(".enc");
    const QString clash = OutputFile::clashError(encPath, {binPath});
    if (!clash.isEmpty())
        return fail("Encrypt", "Can not create enc file!", Shown::Yes, clash);
    // Only a regular file is read: a device may never end and a pipe waits for a writer.
    const InputPath input(binPath);
    if (input.kind() == InputPath::Kind::Missing)
        return fail("File", "Bin File not exists!");
    if (input.kind() == InputPath::Kind::LinkLoop)
        return fail("File", "Bin File not exists!", Shown::Yes, input.reason());
    if (!input.isFile())
        return fail("File", kOpenBinError, Shown::Yes, input.reason());
    QByteArray image;
    QString why;
    if (!readImage(binPath, &image, &why))
        return fail("File", kOpenBinError, Shown::Yes, why);
    emit showMessage(QStringLiteral("Processing..."));

    if (EncFileFormat::payloadLength(image.size(), encryptionType) < 0)
        return fail("Encrypt", "Unsupported encrypt type!");

    // The field is unsigned 32-bit seconds since 1970; times outside it wrap.
    const QFileInfo info(binPath);
    const auto imageTime = static_cast<uint32_t>(info.lastModified().toSecsSinceEpoch());
    QByteArray file;
    if (!EncFileFormat::build(*m_cipher, image, imageTime, callerValue, selector1, selector2, encryptionType,
                              &file))
        return fail("Encrypt", "Can not create enc file!");

    QString problem;
    if (!OutputFile::writeWhole(encPath, file, &problem))
        return fail("Encrypt", "Can not create enc file!", Shown::Yes, problem);

    consoleLog(1, "Encrypt", "%s", kEncryptOkText);
    emit showMessage(QStringLiteral("Encrypt OK"));
    return true;
}
