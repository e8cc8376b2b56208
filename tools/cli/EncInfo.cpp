/*
 * Reads an .enc file's header through EncFileReader into an EncInfo and, when its sizes fit, its
 * digests: the stored file MD5 against the one the reader computes, and the image MD5 against the
 * payload as decoded with an AesCipher. read() stops at the first thing that leaves the rest
 * unknown: a header read error sets only m_readError, a file shorter than kOverhead sets only the
 * size, and a size or field error keeps the header but leaves the digests unchecked. lines() and
 * toJson() render the same fields, saying less when m_complete is false.
 */
#include "EncInfo.h"

#include <QCryptographicHash>
#include <QDateTime>

#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "firmware/EncFileReader.h"
#include "protocol/ByteOrder.h"

namespace {

QString holds(bool ok)
{
    return ok ? QStringLiteral("holds") : QStringLiteral("does not hold");
}

QString imageTimeText(uint32_t seconds)
{
    // Read as UTC seconds since the epoch, so 0 shows as 1970-01-01T00:00:00Z.
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

EncInfo EncInfo::read(QIODevice &file)
{
    EncInfo info;
    EncFileReader reader(file);
    if (!reader.readHeader()) {
        info.m_readError = reader.readError();
        return info;
    }
    info.m_fileSize = reader.fileLength();
    info.m_sizeError = reader.lengthError();
    // Shorter than header plus file MD5: only the size and any length error are kept, and
    // m_complete stays false, so checksHold() is false as well.
    if (info.m_fileSize < EncFileFormat::kOverhead)
        return info;
    info.m_complete = true;

    // The header was read in full by readHeader, so the fixed offsets below are read from it
    // directly.
    const QByteArray &header = reader.header();
    const auto *p = reinterpret_cast<const uint8_t *>(header.constData());
    info.m_selector1 = p[EncFileFormat::kSelector1Offset];
    info.m_selector2 = p[EncFileFormat::kSelector2Offset];
    info.m_callerValue = ByteOrder::getU32(p + EncFileFormat::kCallerValueOffset);
    info.m_type = p[EncFileFormat::kTypeOffset];
    info.m_imageSize = EncFileFormat::imageSize(header);
    info.m_imageTime = ByteOrder::getU32(p + EncFileFormat::kImageTimeOffset);
    info.m_mark = p[EncFileFormat::kMarkOffset];
    info.m_imageMd5 = header.mid(EncFileFormat::kImageMd5Offset, EncFileFormat::kDigestLength);
    info.m_headerCrc = ByteOrder::getU16(p + EncFileFormat::kHeaderCrcOffset);
    info.m_payloadLength = reader.payloadLength();
    info.m_headerCrcHolds = reader.headerCrcHolds();
    // The length error comes first; a field error is kept only when the length fits, so
    // m_sizeError holds at most one reason.
    if (info.m_sizeError.isEmpty())
        info.m_sizeError = reader.fieldError();
    // The digests are read only when the sizes fit, so a file too long for its header never has
    // its payload read.
    if (info.m_sizeError.isEmpty())
        info.readDigests(reader);
    return info;
}

void EncInfo::readDigests(EncFileReader &reader)
{
    QByteArray computed;
    // A read failure here leaves m_digestsChecked false, and run() reports the read error instead
    // of any lines.
    if (!reader.readDigests(&computed, &m_fileMd5)) {
        m_readError = reader.readError();
        return;
    }
    m_fileMd5Holds = computed == m_fileMd5;

    // The image as a reader gets it, digested piece by piece.
    AesCipher cipher;
    QCryptographicHash image(QCryptographicHash::Md5);
    qint64 plain = 0;
    // The callback always returns true to go on; plain counts the decoded bytes, so imageMatches
    // checks the length against the header as well as the digest.
    const bool decoded = reader.decode(cipher, [&](const char *data, qint64 length) {
        image.addData(QByteArrayView(data, static_cast<qsizetype>(length)));
        plain += length;
        return true;
    });
    // A read failure outranks the decoded flag; a decode that stops without one only makes the
    // image check fail.
    if (reader.readFailed()) {
        m_readError = reader.readError();
        return;
    }
    // A failed decode counts as a mismatch, whatever the digest of the part read.
    m_imageMd5Holds = decoded && EncFileFormat::imageMatches(reader.header(), plain, image.result());
    m_digestsChecked = true;
}

QString EncInfo::typeName(uint8_t type)
{
    switch (type) {
    case EncFileFormat::kTypePlain:
        return QStringLiteral("not encrypted");
    case EncFileFormat::kTypeAes128Cbc:
        return QStringLiteral("AES-128-CBC per 256-byte chunk");
    default:
        // Any other value is named as read as not encrypted, so a type byte of 7 still gets a
        // name.
        return QStringLiteral("unknown, read as not encrypted");
    }
}

QString EncInfo::fileMd5Text() const
{
    if (!m_digestsChecked)
        return QStringLiteral("not checked");
    return QStringLiteral("%1 (%2)").arg(holds(m_fileMd5Holds), QString::fromLatin1(m_fileMd5.toHex()));
}

QString EncInfo::imageText() const
{
    if (!m_digestsChecked)
        return QStringLiteral("not checked");
    return m_imageMd5Holds ? QStringLiteral("matches the image MD5")
                           : QStringLiteral("does not match the image MD5");
}

QStringList EncInfo::lines() const
{
    // An incomplete file is one line, as its header fields were never read.
    if (!m_complete)
        return {QStringLiteral("file size:        %1 bytes, shorter than the 50 bytes of header and file MD5")
                    .arg(m_fileSize)};
    return {
        QStringLiteral("file size:        %1 bytes").arg(m_fileSize),
        QStringLiteral("key selectors:    %1, %2").arg(m_selector1).arg(m_selector2),
        QStringLiteral("caller value:     %1 (0x%2)")
            .arg(m_callerValue)
            .arg(m_callerValue, 8, 16, QLatin1Char('0')),
        QStringLiteral("encryption type:  %1 (%2)").arg(m_type).arg(typeName(m_type)),
        QStringLiteral("image size:       %1 bytes").arg(m_imageSize),
        QStringLiteral("image time:       %1 (%2)").arg(imageTimeText(m_imageTime)).arg(m_imageTime),
        QStringLiteral("format mark:      %1").arg(m_mark),
        QStringLiteral("image MD5:        %1").arg(QString::fromLatin1(m_imageMd5.toHex())),
        QStringLiteral("header CRC16:     %1 (0x%2)")
            .arg(holds(m_headerCrcHolds))
            .arg(m_headerCrc, 4, 16, QLatin1Char('0')),
        QStringLiteral("payload:          %1 bytes").arg(m_payloadLength),
        QStringLiteral("size check:       %1")
            .arg(m_sizeError.isEmpty() ? QStringLiteral("holds") : QStringLiteral("fails")),
        QStringLiteral("file MD5:         %1").arg(fileMd5Text()),
        QStringLiteral("decrypted image:  %1").arg(imageText()),
    };
}

QJsonObject EncInfo::toJson() const
{
    // An incomplete file has only its size and complete: false in JSON, with no header fields at
    // all.
    if (!m_complete)
        return QJsonObject{{QStringLiteral("fileSize"), m_fileSize}, {QStringLiteral("complete"), false}};
    return QJsonObject{
        {QStringLiteral("fileSize"), m_fileSize},
        {QStringLiteral("complete"), true},
        {QStringLiteral("selector1"), m_selector1},
        {QStringLiteral("selector2"), m_selector2},
        {QStringLiteral("callerValue"), static_cast<qint64>(m_callerValue)},
        {QStringLiteral("encryptionType"), m_type},
        {QStringLiteral("encryptionTypeName"), typeName(m_type)},
        {QStringLiteral("imageSize"), m_imageSize},
        {QStringLiteral("imageTime"), static_cast<qint64>(m_imageTime)},
        {QStringLiteral("imageTimeText"), imageTimeText(m_imageTime)},
        {QStringLiteral("formatMark"), m_mark},
        {QStringLiteral("imageMd5"), QString::fromLatin1(m_imageMd5.toHex())},
        {QStringLiteral("headerCrc16"), m_headerCrc},
        {QStringLiteral("payloadLength"), m_payloadLength},
        {QStringLiteral("fileMd5"), QString::fromLatin1(m_fileMd5.toHex())},
        {QStringLiteral("headerCrcHolds"), m_headerCrcHolds},
        {QStringLiteral("sizeCheckHolds"), m_sizeError.isEmpty()},
        {QStringLiteral("sizeError"), m_sizeError},
        {QStringLiteral("digestsChecked"), m_digestsChecked},
        {QStringLiteral("fileMd5Holds"), m_fileMd5Holds},
        {QStringLiteral("imageMd5Holds"), m_imageMd5Holds},
    };
}
