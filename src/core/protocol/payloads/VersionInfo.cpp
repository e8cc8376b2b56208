/*
 * Converts the twelve-byte version reply: two 32-bit versions through ByteOrder, then four CPU ID
 * bytes.
 */
#include "protocol/payloads/VersionInfo.h"

#include <algorithm>

#include "protocol/ByteOrder.h"

void VersionInfo::encode(uint8_t *p) const
{
    ByteOrder::putU32(p, loaderVersion);
    ByteOrder::putU32(p + 4, appVersion);
    // The CPU ID is copied byte for byte rather than through ByteOrder, so its bytes keep wire
    // order both ways.
    std::copy(cpuId.begin(), cpuId.end(), p + 8);
}

VersionInfo VersionInfo::decode(const uint8_t *p)
{
    VersionInfo info;
    info.loaderVersion = ByteOrder::getU32(p);
    info.appVersion = ByteOrder::getU32(p + 4);
    std::copy(p + 8, p + 12, info.cpuId.begin());
    return info;
}

QByteArray VersionInfo::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool VersionInfo::operator==(const VersionInfo &other) const
{
    return loaderVersion == other.loaderVersion && appVersion == other.appVersion && cpuId == other.cpuId;
}
