#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Request payload of UPGRADE_REQUEST (8 bytes).
struct UpgradeRequest
{
    static constexpr std::size_t kSize = 8;

    uint32_t imageSize = 0;   // offset 0: low 32 bits of the image size
    uint32_t encryptType = 0; // offset 4: always 0

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static UpgradeRequest decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const UpgradeRequest &other) const;
    bool operator!=(const UpgradeRequest &other) const { return !(*this == other); }
};
