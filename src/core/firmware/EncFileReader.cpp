/*
 * Reads an encrypted firmware file through a QIODevice in bounded steps. readHeader records the
 * file length and up to kHeaderLength bytes, and the checks work from those two values alone.
 * readDigests and decode each seek back and stream the file again in kBlockLength pieces.
 * readHeader must run first, because every later step uses the header and length it stored. Each
 * seek clears the read error and each failed read sets it, so readFailed describes the most recent
 * step.
 */
#include "firmware/EncFileReader.h"

#include <algorithm>
#include <vector>

#include <QCryptographicHash>
#include <QIODevice>

#include "protocol/Crc.h"

namespace {

// Both rules a reader knows: type 1 pads the image to whole chunks, any other type is plain.
uint8_t otherRule(uint8_t type)
{
    // Example: type 1 gives 0, while 0 or any unknown type such as 7 gives 1.
    return type == EncFileFormat::kTypeAes128Cbc ? EncFileFormat::kTypePlain : EncFileFormat::kTypeAes128Cbc;
}

} // namespace

EncFileReader::EncFileReader(QIODevice &file) : m_file(file) {}

bool EncFileReader::readHeader()
{
    // State is cleared first so that a failed call leaves no header or length from an earlier
    // call.
    m_readError.clear();
    m_header.clear();
    m_fileLength = 0;
    // A pipe or a device has no length to hold against the header's; the front doors refuse such
    // inputs before they get here.
    if (m_file.isSequential()) {
        m_readError = QStringLiteral("not a file");
        return false;
    }
    m_fileLength = m_file.size();
    if (!seek(0))
        return false;
    QByteArray header(EncFileFormat::kHeaderLength, '\0');
    const qint64 count = readUpTo(header.data(), header.size());
    if (count < 0)
        return false;
    // A file shorter than a header keeps what it has, for example 20 bytes. The length checks
    // reject such a file later instead of this call failing.
    header.truncate(count);
    m_header = header;
    return true;
}

QString EncFileReader::lengthError() const
{
    // Example: a 49-byte file fails this first check. The upper bound, kMaxFileLength, is
    // 2147483648 + 50 = 2147483698 bytes.
    if (m_fileLength < EncFileFormat::kOverhead)
        return QStringLiteral("ENC file length error!");
    if (m_fileLength > EncFileFormat::kMaxFileLength)
        return QStringLiteral(
                   "ENC file too large: %1 bytes, more than the %2 an encrypted firmware file can have "
                   "(a 2 GiB payload and 50 bytes)")
            .arg(m_fileLength)
            .arg(EncFileFormat::kMaxFileLength);
    return {};
}

bool EncFileReader::headerCrcHolds() const
{
    // A short header fails here without any CRC being computed.
    return m_header.size() == EncFileFormat::kHeaderLength &&
           crc16Verify(reinterpret_cast<const uint8_t *>(m_header.constData()), EncFileFormat::kHeaderLength);
}

QString EncFileReader::fieldError() const
{
    const qint64 payload = payloadLength();
    const int32_t size = EncFileFormat::imageSize(m_header);
    const uint8_t type = EncFileFormat::encryptionType(m_header);
    const qint64 expected = EncFileFormat::expectedPayloadLength(size, type);
    // Example: with size 1000, type 1 and a 1000-byte payload, expected is 1024 but the other rule
    // gives 1000, so the type is named. With type 0 and a 1200-byte payload, neither rule gives
    // 1200, so the size is named.
    if (expected == payload)
        return {};
    if (size < 0)
        return QStringLiteral(
                   "ENC file image size error: image size %1 is negative (the payload holds %2 bytes)")
            .arg(size)
            .arg(payload);
    // The type is to blame when the payload is what the other rule makes of the size.
    const uint8_t other = otherRule(type);
    if (EncFileFormat::expectedPayloadLength(size, other) == payload)
        return QStringLiteral(
                   "ENC file encryption type error: type %1 needs a %2-byte payload for image size %3, "
                   "the file has %4, the length type %5 gives")
            .arg(type)
            .arg(expected)
            .arg(size)
            .arg(payload)
            .arg(other);
    return QStringLiteral(
               "ENC file image size error: image size %1 needs a %2-byte payload with type %3, the file "
               "has %4")
        .arg(size)
        .arg(expected)
        .arg(type)
        .arg(payload);
}

bool EncFileReader::readDigests(QByteArray *computed, QByteArray *stored)
{
    // A length below 16 gives a negative count and fails before any read.
    const qint64 digested = m_fileLength - EncFileFormat::kDigestLength;
    if (digested < 0 || !seek(0))
        return false;
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::vector<char> block(static_cast<std::size_t>(EncFileFormat::kBlockLength));
    // The digested bytes are read block by block so memory stays at 64 KiB. The stored digest must
    // follow them exactly, and the outputs are written only once both reads succeed.
    for (qint64 left = digested; left > 0;) {
        const qint64 n = std::min(left, EncFileFormat::kBlockLength);
        if (!readExactly(block.data(), n))
            return false;
        hash.addData(QByteArrayView(block.data(), static_cast<qsizetype>(n)));
        left -= n;
    }
    QByteArray digest(EncFileFormat::kDigestLength, '\0');
    if (!readExactly(digest.data(), digest.size()))
        return false;
    *computed = hash.result();
    *stored = digest;
    return true;
}

bool EncFileReader::decode(AesCipher &cipher, const EncFileFormat::ChunkSink &sink)
{
    // The seek skips the header so the source delivers only payload bytes. A negative payload
    // length is refused before any read.
    if (payloadLength() < 0 || !seek(EncFileFormat::kHeaderLength))
        return false;
    return EncFileFormat::decodePayload(
        cipher, m_header, payloadLength(),
        [this](char *data, qint64 length) { return readExactly(data, length); }, sink);
}

bool EncFileReader::seek(qint64 offset)
{
    m_readError.clear();
    if (m_file.seek(offset))
        return true;
    m_readError = m_file.errorString();
    return false;
}

qint64 EncFileReader::readUpTo(char *data, qint64 length)
{
    qint64 total = 0;
    // QIODevice::read may return fewer bytes than asked for, so the loop continues until it has
    // length bytes, gets a zero count at end of file, or hits an error.
    while (total < length) {
        const qint64 count = m_file.read(data + total, length - total);
        if (count < 0) {
            m_readError = m_file.errorString();
            return -1;
        }
        if (count == 0)
            break;
        total += count;
    }
    return total;
}

bool EncFileReader::readExactly(char *data, qint64 length)
{
    const qint64 count = readUpTo(data, length);
    if (count == length)
        return true;
    // A count of -1 already carries the device's error text from readUpTo; only a short count
    // needs its own message.
    if (count >= 0)
        m_readError = QStringLiteral("the file ends before its %1 bytes").arg(m_fileLength);
    return false;
}
