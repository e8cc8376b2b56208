#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Reply to UPGRADE_REQUEST, UPGRADE_DATA and UPGRADE_END (1 byte).
struct Acknowledgement
{
    static constexpr std::size_t kSize = 1;

    uint8_t recode = 0; // 0 success, anything else failure

    bool ok() const { return recode == 0; }

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static Acknowledgement decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const Acknowledgement &other) const;
    bool operator!=(const Acknowledgement &other) const { return !(*this == other); }
};
