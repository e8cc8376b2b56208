/*
 * Serializes the UPGRADE_DATA payload as the index, 256 image bytes and 12 reserved zero bytes,
 * and counts the chunks an image needs.
 */
#include "protocol/payloads/ImageChunk.h"

#include <algorithm>

#include "protocol/ByteOrder.h"

uint32_t ImageChunk::chunkCount(uint64_t imageSize)
{
    // Rounds up, then takes at least one: 0 bytes gives 1, 256 gives 1, 257 gives 2.
    const uint64_t chunks = (imageSize + kChunkBytes - 1) / kChunkBytes;
    return static_cast<uint32_t>(std::max<uint64_t>(chunks, 1));
}

void ImageChunk::encode(uint8_t *p) const
{
    ByteOrder::putU32(p, chunkIndex);
    std::copy(bytes.begin(), bytes.end(), p + 4);
    // Zeroes offsets 260..271, which decode ignores, so operator== does not compare them.
    std::fill(p + 4 + kChunkBytes, p + kSize, uint8_t(0));
}

ImageChunk ImageChunk::decode(const uint8_t *p)
{
    ImageChunk chunk;
    chunk.chunkIndex = ByteOrder::getU32(p);
    std::copy(p + 4, p + 4 + kChunkBytes, chunk.bytes.begin());
    return chunk;
}

QByteArray ImageChunk::toBytes() const
{
    QByteArray out(static_cast<qsizetype>(kSize), '\0');
    encode(reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

bool ImageChunk::operator==(const ImageChunk &other) const
{
    return chunkIndex == other.chunkIndex && bytes == other.bytes;
}
