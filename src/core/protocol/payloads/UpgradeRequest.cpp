/*
 * Converts the eight-byte upgrade request to and from its wire form. The image size fills the
 * first four bytes and the encryption type the next four, each through ByteOrder's 32-bit helpers.
 * decode takes both values as they arrive and does not check the type.
 */
#include "protocol/payloads/UpgradeRequest.h"

#include "protocol/ByteOrder.h"

void UpgradeRequest::encode(uint8_t *p) const
{
    ByteOrder::putU32(p, imageSize);
    ByteOrder::putU32(p + 4, encryptType);
}

UpgradeRequest UpgradeRequest::decode(const uint8_t *p)
{
    UpgradeRequest request;
    request.imageSize = ByteOrder::getU32(p);
    request.encryptType = ByteOrder::getU32(p + 4);
    return request;
}

QByteArray UpgradeRequest::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool UpgradeRequest::operator==(const UpgradeRequest &other) const
{
    return imageSize == other.imageSize && encryptType == other.encryptType;
}
