/*
 * Checks the table-driven CRC8 and CRC16 routines against bit-at-a-time reference forms, using
 * random data and random start values. It then checks that append writes the checksum into the
 * buffer's tail (CRC8 as one byte, CRC16 as two bytes, low byte first), that verify accepts the
 * result, and that any single altered byte makes verify fail. Buffers of two bytes and null
 * pointers are refused by verify and left untouched by append. deviceTypeName is checked against
 * every named code, and an empty name is expected for codes between or beyond them.
 */
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/Crc.h"
#include "protocol/DeviceType.h"

namespace {

// Bit-at-a-time forms of both CRCs, written from the polynomials alone: an independent check on
// the generated tables and on the byte step.
uint8_t referenceCrc8(const std::vector<uint8_t> &data, std::size_t length, uint8_t start)
{
    // The register shifts right and xors in the constant whenever the bit falling off is set, so
    // each byte is taken least-significant bit first.
    uint8_t reg = start;
    for (std::size_t i = 0; i < length; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<uint8_t>((reg & 1) ? (reg >> 1) ^ 0x8C : reg >> 1);
    }
    return reg;
}

uint16_t referenceCrc16(const std::vector<uint8_t> &data, std::size_t length, uint16_t start)
{
    // Same shift-and-xor step as the CRC8 form, on a 16-bit register with its own constant.
    uint16_t reg = start;
    for (std::size_t i = 0; i < length; ++i) {
        reg ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<uint16_t>((reg & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1);
    }
    return reg;
}

// Draws each byte from the caller's generator, so a fixed seed gives the same data on every run.
std::vector<uint8_t> randomBytes(std::mt19937 &rng, std::size_t count)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out(count);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(byte(rng));
    return out;
}

} // namespace

TEST(Crc, TablesAgreeWithBitwiseComputation)
{
    // A fixed seed makes any failing round repeat exactly. Lengths from 0 to 300 include the empty
    // input, where both CRCs must return their start value.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> length(0, 300);
    std::uniform_int_distribution<int> start(0, 0xFFFF);
    for (int round = 0; round < 500; ++round) {
        const std::vector<uint8_t> data = randomBytes(rng, static_cast<std::size_t>(length(rng)));
        // The CRC8 gets the low byte of the same random start value.
        const uint16_t s = static_cast<uint16_t>(start(rng));
        SCOPED_TRACE(round);
        EXPECT_EQ(crc8Calc(data.data(), data.size(), static_cast<uint8_t>(s)),
                  referenceCrc8(data, data.size(), static_cast<uint8_t>(s)));
        EXPECT_EQ(crc16Calc(data.data(), data.size(), s), referenceCrc16(data, data.size(), s));
    }
}

TEST(Crc, AppendThenVerifyHoldsAndEverySingleByteChangeIsCaught)
{
    std::mt19937 rng(7);
    // Length 3 is the smallest tried. It leaves two covered bytes for the CRC8 and one for the
    // CRC16.
    for (std::size_t length : {3u, 14u, 16u, 19u, 288u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> buffer = randomBytes(rng, length);

        std::vector<uint8_t> header = buffer;
        // Overwrites the last byte with the CRC8 of the bytes before it, started from 0x77.
        crc8Append(header.data(), header.size());
        EXPECT_EQ(header.back(), referenceCrc8(header, header.size() - 1, 0x77));
        EXPECT_TRUE(crc8Verify(header.data(), header.size()));

        std::vector<uint8_t> frame = buffer;
        crc16Append(frame.data(), frame.size());
        // The CRC16 fills the last two bytes, low byte first; a value of 0x1234 would be stored as
        // 34 12.
        const uint16_t expected = referenceCrc16(frame, frame.size() - 2, 0x1862);
        EXPECT_EQ(frame[frame.size() - 2], expected & 0xFF);
        EXPECT_EQ(frame[frame.size() - 1], expected >> 8);
        EXPECT_TRUE(crc16Verify(frame.data(), frame.size()));

        // Every position, the checksum bytes included, is changed with four different masks, and
        // each single change must be caught.
        for (std::size_t at = 0; at < length; ++at) {
            for (int flip : {0x01, 0x80, 0xFF, 0x5A}) {
                std::vector<uint8_t> h = header;
                h[at] ^= static_cast<uint8_t>(flip);
                EXPECT_FALSE(crc8Verify(h.data(), h.size())) << "CRC8, byte " << at << " ^ " << flip;
                std::vector<uint8_t> f = frame;
                f[at] ^= static_cast<uint8_t>(flip);
                EXPECT_FALSE(crc16Verify(f.data(), f.size())) << "CRC16, byte " << at << " ^ " << flip;
            }
        }
    }
}

TEST(Crc, DegenerateInputsAreRefused)
{
    uint8_t two[2] = {0x5A, 0x5A};
    // Holds the original pair, so it can be shown afterwards that append left the two bytes
    // unchanged.
    const uint8_t copy[2] = {0x5A, 0x5A};
    // Whatever two bytes hold, they are too short to carry a checksum of anything.
    for (int a = 0; a < 256; a += 17) {
        for (int b = 0; b < 256; b += 13) {
            const uint8_t pair[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            EXPECT_FALSE(crc16Verify(pair, 2));
            EXPECT_FALSE(crc8Verify(pair, 2));
        }
    }
    EXPECT_FALSE(crc8Verify(nullptr, 14));
    EXPECT_FALSE(crc16Verify(nullptr, 16));
    // With null data and this start value, crc16Calc gives 0xFFFF.
    EXPECT_EQ(crc16Calc(nullptr, 9, 0x1862), 0xFFFF);

    // Two bytes are too few to take a checksum, and null buffers are passed over; none of these
    // four calls may write.
    crc8Append(two, 2);
    crc16Append(two, 2);
    crc8Append(nullptr, 14);
    crc16Append(nullptr, 16);
    EXPECT_EQ(two[0], copy[0]);
    EXPECT_EQ(two[1], copy[1]);
}

// Codes 0, 11, 127, 129 and 254 have no entry and give an empty name.
TEST(DeviceTypeName, NamesEveryCodeOfTheTable)
{
    const struct
    {
        int code;
        const char *name;
    } cases[] = {
        {0, ""},
        {1, "MAIN_CONTROLLER"},
        {2, "STRIKE_SENSOR"},
        {3, "SPEED_CHECKER"},
        {4, "RFID"},
        {5, "BLOOD_BAR"},
        {6, "CAMERA"},
        {7, "VIDEO_TRANSFER"},
        {8, "WIRELESS_LINK"},
        {9, "MOTOR_DRIVER"},
        {10, "ROBOT_CONTROL"},
        {11, ""},
        {127, ""},
        {128, "PC"},
        {129, ""},
        {254, ""},
        {255, "ALL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(deviceTypeName(static_cast<uint8_t>(c.code)), QString::fromLatin1(c.name));
    }
}
