/*
 * Tests the fixed-size payload types in three ways: decoding sample replies, placing each request
 * field at its byte offset, and round trips of random values. encodeGuarded writes a payload
 * between four guard bytes on each side, so any write outside kSize shows. expectRoundTrip then
 * checks the guards, checks that decode gives back an equal payload, and checks that toBytes
 * yields the same kSize bytes as encode. Multi-byte fields are little-endian, as the sample bytes
 * show.
 */
#include <iterator>
#include <utility>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"
#include "protocol/payloads/VersionInfo.h"

using namespace ProtocolTest;

namespace {

// The value the guard bytes around an encoded payload must keep.
constexpr uint8_t kGuard = 0xEE;

// Encodes into a guarded buffer: the layout must fill exactly kSize bytes and no more.
template <typename Payload> std::vector<uint8_t> encodeGuarded(const Payload &payload)
{
    // kSize plus eight: four guard bytes before the payload and four after it.
    std::vector<uint8_t> buffer(Payload::kSize + 8, kGuard);
    payload.encode(buffer.data() + 4);
    return buffer;
}

template <typename Payload> void expectRoundTrip(const Payload &payload)
{
    const std::vector<uint8_t> buffer = encodeGuarded(payload);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer[i], kGuard);
        EXPECT_EQ(buffer[buffer.size() - 1 - i], kGuard);
    }
    EXPECT_EQ(Payload::decode(buffer.data() + 4), payload);
    const QByteArray asBytes = payload.toBytes();
    ASSERT_EQ(static_cast<std::size_t>(asBytes.size()), Payload::kSize);
    // toBytes must match encode byte for byte over the unguarded middle.
    EXPECT_TRUE(std::equal(buffer.begin() + 4, buffer.end() - 4, bytes(asBytes)));
}

} // namespace

TEST(Payloads, DecodeTheRepliesOfTheExamples)
{
    // Fields are little-endian: 04 03 02 01 reads as 0x01020304, while cpuId keeps the bytes in
    // order.
    const VersionInfo version = VersionInfo::decode(bytes(hex("01 00 00 01 04 03 02 01 AA BB CC DD")));
    EXPECT_EQ(version.loaderVersion, 0x01000001u);
    EXPECT_EQ(version.appVersion, 0x01020304u);
    EXPECT_EQ(version.cpuId, (std::array<uint8_t, 4>{0xAA, 0xBB, 0xCC, 0xDD}));

    // Byte pairs read low byte first: 10 27 is 10000, E8 03 is 1000 and D0 07 is 2000.
    const ParameterRecord record = ParameterRecord::decode(bytes(hex("02 05 10 27 E8 03 D0 07 01 00")));
    EXPECT_EQ(record.dtCode, 2);
    EXPECT_EQ(record.id, 5);
    EXPECT_EQ(record.ecurrentLimit, 10000);
    EXPECT_EQ(record.valtageLimit, 1000);
    EXPECT_EQ(record.rollspeedLimit, 2000);
    EXPECT_EQ(record.rollDirection, 1);
    EXPECT_EQ(record.rollProtection, 0);

    // The seven 16-bit fields after id and station read 0x10, 0x20, ... 0x70, in layout order.
    const RunData run = RunData::decode(bytes(hex("01 02 10 00 20 00 30 00 40 00 50 00 60 00 70 00")));
    const uint16_t words[] = {run.valtage, run.ecurrent, run.temperature, run.rollspeed,
                              run.signal,  run.ovaltage, run.recode};
    EXPECT_EQ(run.id, 1);
    EXPECT_EQ(run.station, 2);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(words[i], 0x10 * (i + 1)) << "word " << i;
    // By position, in the printed order: the name and the value of each field.
    const std::pair<const char *, int> fields[] = {
        {"ID", 1},           {"station", 2},   {"valtage", 0x10},  {"ecurrent", 0x20}, {"temperature", 0x30},
        {"rollspeed", 0x40}, {"signal", 0x50}, {"ovaltage", 0x60}, {"recode", 0x70}};
    // fieldName and fieldValue index all nine fields by position, id and station included.
    ASSERT_EQ(RunData::kFieldCount, std::size(fields));
    for (std::size_t i = 0; i < RunData::kFieldCount; ++i) {
        EXPECT_STREQ(RunData::fieldName(i), fields[i].first);
        EXPECT_EQ(run.fieldValue(i), fields[i].second) << fields[i].first;
    }

    EXPECT_EQ(MotorCodeReply::decode(bytes(hex("02"))).dtCode, 2);
    // Only a recode of 0 counts as ok; 01 and FF do not.
    EXPECT_TRUE(Acknowledgement::decode(bytes(hex("00"))).ok());
    EXPECT_FALSE(Acknowledgement::decode(bytes(hex("01"))).ok());
    EXPECT_FALSE(Acknowledgement::decode(bytes(hex("FF"))).ok());
}

TEST(Payloads, RequestLayoutsPutEachFieldAtItsOffset)
{
    UpgradeRequest request;
    request.imageSize = 1024;
    // 1024 is 0x400, so the bytes are 00 04 00 00, and the untouched second field encodes as four
    // zero bytes.
    EXPECT_EQ(request.toBytes(), hex("00 04 00 00 00 00 00 00"));
    request.imageSize = 0x89ABCDEF;
    EXPECT_EQ(request.toBytes(), hex("EF CD AB 89 00 00 00 00"));

    UpgradeEnd end;
    for (int i = 0; i < 16; ++i)
        end.md5[static_cast<std::size_t>(i)] = static_cast<uint8_t>(0xF0 + i);
    // 29 bytes: a leading 01, the 16 MD5 bytes in order, then twelve zero bytes.
    EXPECT_EQ(end.toBytes(),
              hex("01 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF 00 00 00 00 00 00 00 00 00 00 00 00"));

    ImageChunk chunk;
    chunk.chunkIndex = 0x01020304;
    for (std::size_t i = 0; i < chunk.bytes.size(); ++i)
        chunk.bytes[i] = static_cast<uint8_t>(0xFF - i);
    // Encodes with guards, so the reserved bytes after the image can be read in place.
    const std::vector<uint8_t> encoded = encodeGuarded(chunk);
    const uint8_t *p = encoded.data() + 4;
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(p), 4), hex("04 03 02 01"));
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(p[4 + i], static_cast<uint8_t>(0xFF - i)) << "image byte " << i;
    // The reserved bytes at offsets 260 to 271 must encode as zero.
    for (std::size_t i = 260; i < 272; ++i)
        EXPECT_EQ(p[i], 0) << "reserved byte " << i;
}

TEST(Payloads, RandomValuesSurviveEncodeAndDecode)
{
    std::mt19937 rng(99);
    // u8 and u16 keep only the low bits of each 32-bit draw.
    auto u8 = [&] { return static_cast<uint8_t>(rng()); };
    auto u16 = [&] { return static_cast<uint16_t>(rng()); };
    // Each round gives every field of every payload a new random value.
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        VersionInfo version;
        version.loaderVersion = static_cast<uint32_t>(rng());
        version.appVersion = static_cast<uint32_t>(rng());
        for (uint8_t &b : version.cpuId)
            b = u8();
        expectRoundTrip(version);

        ParameterRecord record;
        record.dtCode = u8();
        record.id = u8();
        record.ecurrentLimit = u16();
        record.valtageLimit = u16();
        record.rollspeedLimit = u16();
        record.rollDirection = u8();
        record.rollProtection = u8();
        expectRoundTrip(record);

        RunData run;
        run.id = u8();
        run.station = u8();
        run.valtage = u16();
        run.ecurrent = u16();
        run.temperature = u16();
        run.rollspeed = u16();
        run.signal = u16();
        run.ovaltage = u16();
        run.recode = u16();
        expectRoundTrip(run);

        SetPoint point;
        point.mode = u8();
        point.value = u16();
        expectRoundTrip(point);

        UpgradeRequest request;
        request.imageSize = static_cast<uint32_t>(rng());
        request.encryptType = static_cast<uint32_t>(rng());
        expectRoundTrip(request);

        UpgradeEnd end;
        for (uint8_t &b : end.md5)
            b = u8();
        expectRoundTrip(end);

        ImageChunk chunk;
        chunk.chunkIndex = static_cast<uint32_t>(rng());
        for (uint8_t &b : chunk.bytes)
            b = u8();
        expectRoundTrip(chunk);

        Acknowledgement ack;
        ack.recode = u8();
        expectRoundTrip(ack);

        MotorCodeReply motor;
        motor.dtCode = u8();
        expectRoundTrip(motor);
    }
}
