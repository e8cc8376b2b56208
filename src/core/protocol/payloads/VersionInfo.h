#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Reply to VERSION_CHECK (12 bytes).
struct VersionInfo
{
    static constexpr std::size_t kSize = 12;

    uint32_t loaderVersion = 0;        // offset 0
    uint32_t appVersion = 0;           // offset 4
    std::array<uint8_t, 4> cpuId = {}; // offset 8, shown in byte order

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static VersionInfo decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const VersionInfo &other) const;
    bool operator!=(const VersionInfo &other) const { return !(*this == other); }
};
