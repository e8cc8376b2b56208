/*
 * Computes the frames' reflected CRC8 over the header and CRC16 over the whole frame, each from a
 * 256-entry table built at compile time. The Calc functions fold bytes in from a given start
 * value, so a checksum can be continued over pieces. Verify and Append reserve the last one or two
 * bytes of the buffer for the checksum and run Calc over everything before them, starting from the
 * frame's start value.
 */
#include "protocol/Crc.h"

#include <array>

#include "protocol/FrameFormat.h"

namespace {

// Each table entry is its index pushed through eight right shifts of the register, with the
// reflected polynomial folded in whenever a 1 bit drops out.
constexpr std::array<uint8_t, 256> makeCrc8Table()
{
    std::array<uint8_t, 256> table = {};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ 0x8Cu : reg >> 1;
        table[i] = static_cast<uint8_t>(reg);
    }
    return table;
}

constexpr std::array<uint16_t, 256> makeCrc16Table()
{
    std::array<uint16_t, 256> table = {};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i;
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ 0x8408u : reg >> 1;
        table[i] = static_cast<uint16_t>(reg);
    }
    return table;
}

constexpr std::array<uint8_t, 256> kCrc8Table = makeCrc8Table();
constexpr std::array<uint16_t, 256> kCrc16Table = makeCrc16Table();

// Two entries of each table are pinned, so a wrong polynomial or shift direction fails the build
// instead of every checksum.
static_assert(kCrc8Table[1] == 0x5E && kCrc8Table[128] == 0x8C, "CRC8 table is not the reflected 0x31 table");
static_assert(kCrc16Table[1] == 0x1189 && kCrc16Table[128] == 0x8408,
              "CRC16 table is not the reflected 0x1021 table");

} // namespace

uint8_t crc8Calc(const uint8_t *data, std::size_t length, uint8_t start)
{
    // A null buffer leaves the running value untouched.
    if (data == nullptr)
        return start;
    uint8_t crc = start;
    for (std::size_t i = 0; i < length; ++i)
        crc = kCrc8Table[crc ^ data[i]];
    return crc;
}

bool crc8Verify(const uint8_t *header, std::size_t headerLength)
{
    // Lengths of 0 to 2 fail, which also keeps headerLength - 1 from wrapping around.
    if (header == nullptr || headerLength <= 2)
        return false;
    return crc8Calc(header, headerLength - 1, FrameFormat::kCrc8Start) == header[headerLength - 1];
}

void crc8Append(uint8_t *header, std::size_t headerLength)
{
    if (header == nullptr || headerLength <= 2)
        return;
    header[headerLength - 1] = crc8Calc(header, headerLength - 1, FrameFormat::kCrc8Start);
}

uint16_t crc16Calc(const uint8_t *data, std::size_t length, uint16_t start)
{
    // Unlike crc8Calc, a null buffer yields 0xFFFF rather than start.
    if (data == nullptr)
        return 0xFFFF;
    uint16_t crc = start;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>(kCrc16Table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8));
    return crc;
}

bool crc16Verify(const uint8_t *buffer, std::size_t length)
{
    if (buffer == nullptr || length <= 2)
        return false;
    const uint16_t crc = crc16Calc(buffer, length - 2, FrameFormat::kCrc16Start);
    // The checksum sits low byte first, like every other multi-byte field of the frame.
    return buffer[length - 2] == static_cast<uint8_t>(crc) &&
           buffer[length - 1] == static_cast<uint8_t>(crc >> 8);
}

void crc16Append(uint8_t *buffer, std::size_t length)
{
    if (buffer == nullptr || length <= 2)
        return;
    const uint16_t crc = crc16Calc(buffer, length - 2, FrameFormat::kCrc16Start);
    buffer[length - 2] = static_cast<uint8_t>(crc);
    buffer[length - 1] = static_cast<uint8_t>(crc >> 8);
}
