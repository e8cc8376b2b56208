/*
 * Builds the 29-byte end-of-upgrade payload: the fixed marker 1, the 16-byte digest, then zeros.
 */
#include "protocol/payloads/UpgradeEnd.h"

#include <algorithm>

namespace {

constexpr uint8_t kEndMarker = 1;
constexpr std::size_t kDigestOffset = 1;

} // namespace

void UpgradeEnd::encode(uint8_t *p) const
{
    p[0] = kEndMarker;
    std::copy(md5.begin(), md5.end(), p + kDigestOffset);
    // Clears offsets 17 to 28 as well, so the reserved tail is zero even when p held earlier data.
    std::fill(p + kDigestOffset + md5.size(), p + kSize, uint8_t(0));
}

UpgradeEnd UpgradeEnd::decode(const uint8_t *p)
{
    UpgradeEnd end;
    // decode skips the marker and the tail, so only the digest comes back, and operator== compares
    // only that.
    std::copy(p + kDigestOffset, p + kDigestOffset + end.md5.size(), end.md5.begin());
    return end;
}

QByteArray UpgradeEnd::toBytes() const
{
    QByteArray bytes(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

bool UpgradeEnd::operator==(const UpgradeEnd &other) const
{
    return md5 == other.md5;
}
