#pragma once

#include <cstdint>
#include <functional>
#include <limits>

#include <QByteArray>
#include <QtGlobal>

class AesCipher;

// The byte-level halves of the encrypted firmware file (.enc): building a whole file from a plain
// image, and turning a payload, handed in blocks, back into the plain image chunk by chunk. Files
// on disk belong to EncFileReader and the checks to CryptographicFileMgr; this class only knows
// the bytes.
//
//   0 sel1 | 1 sel2 | 2..5 caller value | 6 type | 7..10 image size | 11..14 image time
//   15 mark (4) | 16..31 image MD5 | 32..33 header CRC16 | 34.. payload | last 16: file MD5
class EncFileFormat
{
public:
    static constexpr int kHeaderLength = 34;
    static constexpr int kDigestLength = 16;
    static constexpr int kOverhead = kHeaderLength + kDigestLength;
    static constexpr int kChunkLength = 256;
    static constexpr uint8_t kFormatMark = 4;
    // The most bytes a reader takes from a file at once (64 KiB): whole chunks, so that a chunk
    // never spans two reads, and all the memory a file of any size needs.
    static constexpr qint64 kBlockLength = 256 * kChunkLength;

    static constexpr int kSelector1Offset = 0;
    static constexpr int kSelector2Offset = 1;
    static constexpr int kCallerValueOffset = 2;
    static constexpr int kTypeOffset = 6;
    static constexpr int kImageSizeOffset = 7;
    static constexpr int kImageTimeOffset = 11;
    static constexpr int kMarkOffset = 15;
    static constexpr int kImageMd5Offset = 16;
    static constexpr int kHeaderCrcOffset = 32;

    // Type 0 stores the image as it is; type 1 zero-fills it to whole 256-byte chunks and encrypts
    // each chunk on its own with AES-128-CBC from a zero vector. Readers take any type but 1 as
    // plain.
    static constexpr uint8_t kTypePlain = 0;
    static constexpr uint8_t kTypeAes128Cbc = 1;

    // The image size field is signed 32-bit, so no larger image can be described.
    static constexpr qint64 kMaxImageLength = std::numeric_limits<int32_t>::max();
    // Nor a longer file: the largest image, zero-filled to whole chunks, with header and digest
    // (2 GiB + 50 bytes).
    static constexpr qint64 kMaxFileLength =
        (kMaxImageLength + kChunkLength - 1) / kChunkLength * kChunkLength + kOverhead;

    // Payload length of an image of imageLength bytes, or -1 for an unsupported encryption type or
    // an image the size field cannot describe.
    static qint64 payloadLength(qint64 imageLength, uint8_t encryptionType);

    // Payload length a reader expects from a header's image size and encryption type fields: any
    // type but 1 is read as plain. -1 for a negative size.
    static qint64 expectedPayloadLength(int32_t imageSize, uint8_t encryptionType);

    // Builds the whole file for image into *file. Returns false, leaving *file as it was, for an
    // unsupported type, an oversized image, a null file or a failing cipher.
    static bool build(AesCipher &cipher, const QByteArray &image, uint32_t imageTime, uint32_t callerValue,
                      uint8_t selector1, uint8_t selector2, uint8_t encryptionType, QByteArray *file);

    // Writes the header CRC16 and the trailing file MD5 of a file at least kOverhead bytes long,
    // over what it holds now. False, leaving it as it was, for a shorter one.
    static bool seal(QByteArray *file);

    // Header fields of a file (or of its header alone) at least kHeaderLength bytes long; 0 for a
    // shorter one.
    static uint8_t encryptionType(const QByteArray &file);
    static int32_t imageSize(const QByteArray &file);

    // Number of plain bytes decodePayload hands out: the image size field, but never more than the
    // payload holds, and nothing for a negative size.
    static qint64 plainLength(const QByteArray &file);

    // Receives one piece of the plain image; returns false to stop the walk.
    using ChunkSink = std::function<bool(const char *data, qint64 length)>;
    // Fills data with the next length bytes of the payload; false when they cannot be had.
    using PayloadSource = std::function<bool(char *data, qint64 length)>;

    // True when a decrypted image of plainLength bytes whose MD5 is plainMd5 is the image file's
    // header describes: as long as its size field and with its image MD5. The file's own checks
    // cannot tell a file made with another key, which decrypts to wrong bytes; this one can.
    static bool imageMatches(const QByteArray &file, qint64 plainLength, const QByteArray &plainMd5);

    // Walks a payload of payloadLength bytes, taken from source in blocks of kBlockLength, in
    // 256-byte chunks, decrypting each chunk when header's type is 1, and hands the plain bytes to
    // sink in pieces of at most a block: as many as the image size field says, but never more
    // than the payload holds, and nothing for a negative size. Returns false for a header shorter
    // than kHeaderLength, or when the source, the cipher or the sink fails.
    static bool decodePayload(AesCipher &cipher, const QByteArray &header, qint64 payloadLength,
                              const PayloadSource &source, const ChunkSink &sink);
    // The same for a whole file held in memory, at least kOverhead bytes long.
    static bool decodePayload(AesCipher &cipher, const QByteArray &file, const ChunkSink &sink);
};
