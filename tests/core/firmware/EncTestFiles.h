#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"

// Helpers for tests that make encrypted files by hand or look at them on disk.
namespace EncTestFiles {

using ::patternImage;

inline uint8_t *bytes(QByteArray &array)
{
    return reinterpret_cast<uint8_t *>(array.data());
}

// A file of the given header fields and payload, with a correct header CRC16 and file MD5, so it
// passes the checks whatever its fields say.
inline QByteArray sealedFile(uint8_t type, int32_t imageSize, const QByteArray &payload)
{
    QByteArray file(34, '\0');
    bytes(file)[6] = type;
    ByteOrder::putU32(bytes(file) + 7, static_cast<uint32_t>(imageSize));
    bytes(file)[15] = 4;
    file.append(payload);
    crc16Append(bytes(file), 34);
    file.append(QCryptographicHash::hash(file, QCryptographicHash::Md5));
    return file;
}

// Recomputes the header CRC16 and the file MD5 after a test changed a field.
inline QByteArray resealed(QByteArray file)
{
    file.chop(16);
    crc16Append(bytes(file), 34);
    file.append(QCryptographicHash::hash(file, QCryptographicHash::Md5));
    return file;
}

// The documented type-0 file of the image "abc": selectors 0, caller value 0, image time 0.
inline QByteArray abcFile()
{
    return QByteArray::fromHex("00000000000000"
                               "03000000"
                               "00000000"
                               "04"
                               "900150983CD24FB0D6963F7D28E17F72"
                               "ED42"
                               "616263"
                               "27A2686D479D8D2CCC64F1B5E841D39B");
}

// A header whose image size and encryption type fields contradict its payload, sealed so that
// only that check can tell, and the text that names the wrong field.
struct ContradictingHeader
{
    const char *name;
    uint8_t type;
    int32_t imageSize;
    int payloadLength;
    const char *text;
};

inline const std::vector<ContradictingHeader> &contradictingHeaders()
{
    static const std::vector<ContradictingHeader> cases = {
        {"size -1", 1, -1, 4096,
         "ENC file image size error: image size -1 is negative (the payload holds 4096 bytes)"},
        {"size -2^31", 1, std::numeric_limits<int32_t>::min(), 4096,
         "ENC file image size error: image size -2147483648 is negative (the payload holds 4096 bytes)"},
        {"size 0", 1, 0, 4096,
         "ENC file image size error: image size 0 needs a 0-byte payload with type 1, the file has 4096"},
        {"size 100000", 1, 100000, 4096,
         "ENC file image size error: image size 100000 needs a 100096-byte payload with type 1, the file has "
         "4096"},
        {"size 100000, type 0", 0, 100000, 4096,
         "ENC file image size error: image size 100000 needs a 100000-byte payload with type 0, the file has "
         "4096"},
        {"size 4095, type 1, a chunk short", 1, 4095, 4096 - 256,
         "ENC file image size error: image size 4095 needs a 4096-byte payload with type 1, the file has "
         "3840"},
        {"type 2 is read as plain", 2, 5, 8,
         "ENC file image size error: image size 5 needs a 5-byte payload with type 2, the file has 8"},
        {"type 0 padded as type 1 pads", 0, 300, 512,
         "ENC file encryption type error: type 0 needs a 300-byte payload for image size 300, the file has "
         "512, "
         "the length type 1 gives"},
        {"type 1 not padded", 1, 300, 300,
         "ENC file encryption type error: type 1 needs a 512-byte payload for image size 300, the file has "
         "300, "
         "the length type 0 gives"},
    };
    return cases;
}

inline QByteArray contradictingFile(const ContradictingHeader &header)
{
    return sealedFile(header.type, header.imageSize, patternImage(header.payloadLength, 3));
}

} // namespace EncTestFiles
