#pragma once

#include <cstdint>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"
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

inline bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace EncTestFiles
