#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Request payload of UPGRADE_DATA (272 bytes). The frame sequence is the low 16 bits of chunkIndex.
struct ImageChunk
{
    static constexpr std::size_t kSize = 272;
    static constexpr std::size_t kChunkBytes = 256;

    uint32_t chunkIndex = 0;                     // offset 0
    std::array<uint8_t, kChunkBytes> bytes = {}; // offset 4; zero past the end of the image
    // offsets 260..271 reserved, zero

    // encode writes exactly kSize bytes at p; decode reads exactly kSize bytes at p.
    void encode(uint8_t *p) const;
    static ImageChunk decode(const uint8_t *p);
    QByteArray toBytes() const;

    bool operator==(const ImageChunk &other) const;
    bool operator!=(const ImageChunk &other) const { return !(*this == other); }
};
