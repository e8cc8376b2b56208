/*
 * Builds and takes apart the bytes of an encrypted firmware file. build lays out the header
 * fields, copies the image after them, encrypts the payload in place for type 1, and finally calls
 * seal to fill in the header CRC16 and the trailing MD5. The header getters read fixed offsets and
 * return 0 for input that is too short. decodePayload pulls the payload from a source in blocks of
 * kBlockLength, decrypts each 256-byte chunk for type 1 and passes the plain bytes to a sink; the
 * in-memory overload feeds it straight from a QByteArray.
 */
#include "firmware/EncFileFormat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <QCryptographicHash>

#include "firmware/AesCipher.h"
#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"

namespace {

uint8_t *bytes(QByteArray &array)
{
    return reinterpret_cast<uint8_t *>(array.data());
}

const uint8_t *bytes(const QByteArray &array)
{
    return reinterpret_cast<const uint8_t *>(array.constData());
}

} // namespace

// Example: a 1000-byte image gives 1000 for type 0 and (1000 + 255) / 256 * 256 = 1024 for type 1.
// Type 2, a negative length or a length above the signed 32-bit limit gives -1.
qint64 EncFileFormat::payloadLength(qint64 imageLength, uint8_t encryptionType)
{
    if (imageLength < 0 || imageLength > kMaxImageLength)
        return -1;
    switch (encryptionType) {
    case kTypePlain:
        return imageLength;
    case kTypeAes128Cbc:
        return (imageLength + kChunkLength - 1) / kChunkLength * kChunkLength;
    default:
        return -1;
    }
}

qint64 EncFileFormat::expectedPayloadLength(int32_t imageSize, uint8_t encryptionType)
{
    // Any type other than 1 is mapped to plain before payloadLength is asked, so an unknown type
    // never yields -1 here. Only a negative size does, for example size -3 with type 1.
    return payloadLength(imageSize, encryptionType == kTypeAes128Cbc ? kTypeAes128Cbc : kTypePlain);
}

bool EncFileFormat::build(AesCipher &cipher, const QByteArray &image, uint32_t imageTime,
                          uint32_t callerValue, uint8_t selector1, uint8_t selector2, uint8_t encryptionType,
                          QByteArray *file)
{
    // The payload length is checked before anything is allocated, so an unsupported type or an
    // oversized image leaves *file untouched.
    const qint64 payload = payloadLength(image.size(), encryptionType);
    if (payload < 0 || file == nullptr)
        return false;

    // Everything not written below, the zero fill of the last chunk included, stays zero.
    QByteArray out(static_cast<qsizetype>(payload + kOverhead), '\0');
    uint8_t *p = bytes(out);
    p[kSelector1Offset] = selector1;
    p[kSelector2Offset] = selector2;
    ByteOrder::putU32(p + kCallerValueOffset, callerValue);
    p[kTypeOffset] = encryptionType;
    // image.size() fits the field here because payloadLength has already refused anything above
    // kMaxImageLength.
    ByteOrder::putU32(p + kImageSizeOffset, static_cast<uint32_t>(image.size()));
    ByteOrder::putU32(p + kImageTimeOffset, imageTime);
    p[kMarkOffset] = kFormatMark;
    if (!image.isEmpty())
        std::memcpy(p + kHeaderLength, image.constData(), static_cast<std::size_t>(image.size()));

    // The image digest covers the image alone, not the zero fill.
    const QByteArray imageMd5 = QCryptographicHash::hash(image, QCryptographicHash::Md5);
    std::memcpy(p + kImageMd5Offset, imageMd5.constData(), kDigestLength);

    // Encryption runs before seal, so the trailing file MD5 covers the encrypted payload, not the
    // plain one. An empty image gives a zero payload and skips key selection entirely. For type 1
    // the loop covers exactly payload bytes, which is a whole number of chunks.
    if (encryptionType == kTypeAes128Cbc && payload > 0) {
        if (!cipher.selectKey(selector1, selector2) || !cipher.prepareEncrypt())
            return false;
        for (qint64 offset = 0; offset < payload; offset += kChunkLength) {
            if (!cipher.encryptCbc(p + kHeaderLength + offset, kChunkLength))
                return false;
        }
    }

    // seal fails only for a file shorter than kOverhead, and out is payload + kOverhead bytes, so
    // it cannot fail here.
    seal(&out);
    *file = out;
    return true;
}

bool EncFileFormat::seal(QByteArray *file)
{
    if (file == nullptr || file->size() < kOverhead)
        return false;
    uint8_t *p = reinterpret_cast<uint8_t *>(file->data());
    // The CRC must go in first: the file MD5 below also covers bytes 32..33, so writing the CRC
    // afterwards would leave a digest that no longer matches.
    crc16Append(p, kHeaderLength);
    // Example: a 1074-byte file is hashed over bytes 0..1057, and the digest is written at
    // 1058..1073.
    const qsizetype digested = file->size() - kDigestLength;
    const QByteArray fileMd5 =
        QCryptographicHash::hash(QByteArrayView(file->constData(), digested), QCryptographicHash::Md5);
    std::memcpy(p + digested, fileMd5.constData(), kDigestLength);
    return true;
}

uint8_t EncFileFormat::encryptionType(const QByteArray &file)
{
    if (file.size() < kHeaderLength)
        return 0;
    return bytes(file)[kTypeOffset];
}

int32_t EncFileFormat::imageSize(const QByteArray &file)
{
    if (file.size() < kHeaderLength)
        return 0;
    return static_cast<int32_t>(ByteOrder::getU32(bytes(file) + kImageSizeOffset));
}

qint64 EncFileFormat::plainLength(const QByteArray &file)
{
    if (file.size() < kOverhead)
        return 0;
    const qint64 payload = file.size() - kOverhead;
    const qint64 size = imageSize(file);
    // Example: a 100-byte file has a 50-byte payload, so a size field of 70 yields 50 and a size
    // field of -1 yields 0.
    return std::clamp<qint64>(size, 0, payload);
}

bool EncFileFormat::imageMatches(const QByteArray &file, qint64 plainLength, const QByteArray &plainMd5)
{
    // Both the size and the MD5 must agree. A header shorter than kHeaderLength never matches,
    // even when plainLength is 0.
    return file.size() >= kHeaderLength && plainLength == imageSize(file) &&
           plainMd5 == file.mid(kImageMd5Offset, kDigestLength);
}

bool EncFileFormat::decodePayload(AesCipher &cipher, const QByteArray &header, qint64 payloadLength,
                                  const PayloadSource &source, const ChunkSink &sink)
{
    if (header.size() < kHeaderLength || payloadLength < 0 || !source || !sink)
        return false;
    // A key is selected only for type 1, so a plain file decodes without touching the cipher.
    const bool encrypted = encryptionType(header) == kTypeAes128Cbc;
    const auto selector1 = static_cast<uint8_t>(header.at(kSelector1Offset));
    const auto selector2 = static_cast<uint8_t>(header.at(kSelector2Offset));
    if (encrypted && (!cipher.selectKey(selector1, selector2) || !cipher.prepareDecrypt()))
        return false;

    // The size field is signed: a negative size yields no plain bytes at all.
    qint64 plainLeft = imageSize(header);
    std::vector<uint8_t> block(static_cast<std::size_t>(kBlockLength));
    for (qint64 payloadLeft = payloadLength; payloadLeft > 0;) {
        // Example: a 4464-byte payload with a size field of 4400 fits in one block. n is 4464,
        // padded is 4608 (18 chunks), bytes 4464..4607 are zeroed, and take is 4400.
        const qint64 n = std::min(payloadLeft, kBlockLength);
        // Files made here hold whole chunks; a short last chunk is decrypted zero-filled.
        const qint64 padded = (n + kChunkLength - 1) / kChunkLength * kChunkLength;
        // The fill must come before the source call, which writes only the first n bytes. padded
        // never exceeds the 64 KiB block because kBlockLength is a whole number of chunks.
        std::fill(block.begin() + n, block.begin() + padded, uint8_t(0));
        if (!source(reinterpret_cast<char *>(block.data()), n))
            return false;
        for (qint64 offset = 0; encrypted && offset < padded; offset += kChunkLength) {
            if (!cipher.decryptCbc(block.data() + offset, kChunkLength))
                return false;
        }
        // The block in one piece: a sink that writes a file makes one write of it, not one a chunk.
        // Bytes the payload does not hold are never handed out, whatever the size field claims.
        const qint64 take = std::clamp<qint64>(plainLeft, 0, n);
        if (take > 0 && !sink(reinterpret_cast<const char *>(block.data()), take))
            return false;
        // plainLeft drops by the whole block, not by take. Once it reaches zero or below, every
        // later block is still read and decrypted but hands nothing to the sink.
        plainLeft -= n;
        payloadLeft -= n;
    }
    return true;
}

bool EncFileFormat::decodePayload(AesCipher &cipher, const QByteArray &file, const ChunkSink &sink)
{
    if (file.size() < kOverhead)
        return false;
    const char *next = file.constData() + kHeaderLength;
    // The source never runs past the payload: decodePayload asks for exactly file.size() -
    // kOverhead bytes in total, so next stops where the trailing digest begins.
    return decodePayload(
        cipher, file, file.size() - kOverhead,
        [&next](char *data, qint64 length) {
            std::memcpy(data, next, static_cast<std::size_t>(length));
            next += length;
            return true;
        },
        sink);
}
