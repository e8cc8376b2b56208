#pragma once

#include <algorithm>
#include <cstdint>

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include "firmware/EncFileFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"

// Encrypted firmware files of any length that cost no disk: only the header and the trailing
// digest are written, the rest is a hole that reads as zero bytes.
namespace SparseEncFile {

// A header of the given fields, with its CRC16.
inline QByteArray header(uint8_t type, qint64 imageSize, const QByteArray &imageMd5)
{
    QByteArray bytes(EncFileFormat::kHeaderLength, '\0');
    auto *p = reinterpret_cast<uint8_t *>(bytes.data());
    p[EncFileFormat::kTypeOffset] = type;
    ByteOrder::putU32(p + EncFileFormat::kImageSizeOffset, static_cast<uint32_t>(imageSize));
    p[EncFileFormat::kMarkOffset] = EncFileFormat::kFormatMark;
    bytes.replace(EncFileFormat::kImageMd5Offset, EncFileFormat::kDigestLength, imageMd5);
    crc16Append(p, EncFileFormat::kHeaderLength);
    return bytes;
}

// A file of fileLength bytes: head at its start, digest at its end, nothing written between.
inline bool write(const QString &path, const QByteArray &head, qint64 fileLength, const QByteArray &digest)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(head) == head.size() &&
           file.resize(fileLength) && file.seek(fileLength - digest.size()) &&
           file.write(digest) == digest.size();
}

inline void addZeros(QCryptographicHash &hash, qint64 length)
{
    constexpr qint64 kBlock = 1024 * 1024;
    const QByteArray zeros(kBlock, '\0');
    for (qint64 left = length; left > 0; left -= kBlock)
        hash.addData(QByteArrayView(zeros.constData(), std::min(left, kBlock)));
}

// A valid type-0 file whose image is imageLength zero bytes: every check holds.
inline bool writeZeroImage(const QString &path, qint64 imageLength)
{
    QCryptographicHash image(QCryptographicHash::Md5);
    addZeros(image, imageLength);
    const QByteArray head = header(EncFileFormat::kTypePlain, imageLength, image.result());
    QCryptographicHash file(QCryptographicHash::Md5);
    file.addData(head);
    addZeros(file, imageLength);
    return write(path, head, imageLength + EncFileFormat::kOverhead, file.result());
}

} // namespace SparseEncFile
