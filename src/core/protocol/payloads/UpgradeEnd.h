#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Request payload of UPGRADE_END (29 bytes).
struct UpgradeEnd
{
    static constexpr std::size_t kSize = 29;

    std::array<uint8_t, 16> md5 = {}; // offset 1, after the constant 1 at offset 0
    // offsets 17..28 reserved, zero

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static UpgradeEnd decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const UpgradeEnd &other) const;
    bool operator!=(const UpgradeEnd &other) const { return !(*this == other); }
};
