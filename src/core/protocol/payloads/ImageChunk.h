#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QByteArray>

// Request payload of UPGRADE_DATA (272 bytes). The frame sequence is the low 16 bits of chunkIndex.
//
// The chunk arithmetic of the upgrade lives here, for the engine, the window, the simulator and
// the benchmarks alike: an image travels in chunks of kChunkBytes, chunk n from byte n x 256,
// the last one padded with zeros. An empty image still takes one chunk of zeros: chunk 0 goes
// out before anybody asks whether the whole image is out.
struct ImageChunk
{
    static constexpr std::size_t kSize = 272;
    static constexpr std::size_t kChunkBytes = 256;

    // The chunk frames one transfer of an image of imageSize bytes takes: at least one.
    static uint32_t chunkCount(uint64_t imageSize);
    // Where chunk index starts in the image (64-bit: no wrap round on a huge image).
    static uint64_t offsetOf(uint32_t index) { return static_cast<uint64_t>(index) * kChunkBytes; }
    // Whether the chunks before index carry every byte of the image (index x 256 >= imageSize).
    static bool coversImage(uint32_t index, uint64_t imageSize) { return offsetOf(index) >= imageSize; }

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
