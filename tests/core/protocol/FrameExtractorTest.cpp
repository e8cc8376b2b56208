#include <vector>

#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "protocol/CommandCode.h"
#include "protocol/Crc.h"
#include "protocol/FrameExtractor.h"
#include "protocol/FrameFormat.h"

using namespace ProtocolTest;

namespace {

// Bytes that can never start a header: no start byte among them.
QByteArray noise(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(0x11 + (i * 37) % 0x40)); // 0x11..0x50
    return out;
}

QByteArray frameWithPayload(uint16_t command, int payloadLength)
{
    QByteArray payload;
    for (int i = 0; i < payloadLength; ++i)
        payload.append(static_cast<char>(i * 7 + 3));
    return deviceFrame(command, payload);
}

// A header whose CRC8 holds and which announces length, with nothing after it.
QByteArray headerAnnouncing(int length)
{
    QByteArray frame = frameWithPayload(VERSION_CHECK, 0).left(14);
    frame[1] = static_cast<char>(length & 0xFF);
    frame[2] = static_cast<char>(length >> 8);
    frame[13] = 0;
    crc8Append(reinterpret_cast<uint8_t *>(frame.data()), 14);
    return frame;
}

QByteArray withBadCrc16(QByteArray frame)
{
    frame[frame.size() - 1] = static_cast<char>(frame.at(frame.size() - 1) ^ 0x01);
    return frame;
}

struct ExtractCase
{
    const char *name;
    QByteArray input;
    std::size_t returned;
    FrameOutcome outcome;
    QByteArray frame; // the frame copied on Valid
};

} // namespace

TEST(FindFrameHeader, FindsTheFirstStartByteWhoseHeaderChecksumHolds)
{
    const QByteArray frame = frameWithPayload(PARAMETER_CHECK, 10);
    EXPECT_EQ(findFrameHeader(bytes(frame), 15), -1);
    EXPECT_EQ(findFrameHeader(bytes(frame), 16), 0);
    EXPECT_EQ(findFrameHeader(nullptr, 100), -1);

    // A start byte with the wrong CRC8 is passed over.
    QByteArray fake = noise(3) + hex("5A") + noise(13);
    EXPECT_EQ(findFrameHeader(bytes(fake), static_cast<std::size_t>(fake.size())), -1);
    const QByteArray both = fake + frame;
    EXPECT_EQ(findFrameHeader(bytes(both), static_cast<std::size_t>(both.size())), fake.size());

    // A header is only looked for where 16 bytes follow, whatever length it announces.
    const QByteArray header = noise(4) + headerAnnouncing(60000);
    EXPECT_EQ(findFrameHeader(bytes(header), static_cast<std::size_t>(header.size())), -1);
    const QByteArray padded = header + noise(2);
    EXPECT_EQ(findFrameHeader(bytes(padded), static_cast<std::size_t>(padded.size())), 4);
}

// Every situation one extraction step tells apart, with what it drops and what it hands over.
TEST(ExtractFrame, FollowsTheExtractionTable)
{
    const QByteArray small = frameWithPayload(DATA_EXCHANGE, 3);
    const QByteArray other = frameWithPayload(PARAMETER_CHECK, 10);
    const QByteArray largest = frameWithPayload(UPGRADE_DATA, 2048);
    const QByteArray bigHeader = headerAnnouncing(2049);

    const std::vector<ExtractCase> cases = {
        {"no valid header, 15 bytes", small.left(15), 0, FrameOutcome::None, {}},
        {"no valid header, 16 bytes", noise(16), 0, FrameOutcome::None, {}},
        {"no valid header, 30 bytes", noise(30), 14, FrameOutcome::None, {}},
        {"header announces 2049", noise(5) + bigHeader + noise(40), 5 + 14, FrameOutcome::None, {}},
        {"header announces 65535", headerAnnouncing(65535) + noise(2), 14, FrameOutcome::None, {}},
        {"frame incomplete", noise(3) + other.left(other.size() - 1), 0, FrameOutcome::None, {}},
        {"frame complete, CRC16 holds", noise(5) + small + noise(7), 5 + 19, FrameOutcome::Valid, small},
        {"largest frame", largest + small, 2064, FrameOutcome::Valid, largest},
        {"frame without noise", other, static_cast<std::size_t>(other.size()), FrameOutcome::Valid, other},
        // A failed CRC16 gives up the start byte only: the header may have been a chance match.
        {"frame complete, CRC16 fails",
         noise(4) + withBadCrc16(other) + small,
         4 + 1,
         FrameOutcome::BadChecksum,
         {}},
        // A complete frame behind an incomplete candidate is not held back.
        {"incomplete candidate, complete frame behind it",
         noise(2) + headerAnnouncing(500) + noise(9) + small,
         static_cast<std::size_t>(2 + 14 + 9 + small.size()), FrameOutcome::Valid, small},
        {"incomplete candidate, the first of two complete frames is taken",
         headerAnnouncing(200) + other + small, static_cast<std::size_t>(14 + other.size()),
         FrameOutcome::Valid, other},
        {"incomplete candidate, frame behind it incomplete too",
         headerAnnouncing(500) + noise(9) + small.left(small.size() - 1),
         0,
         FrameOutcome::None,
         {}},
        {"incomplete candidate, frame behind it fails its CRC16",
         headerAnnouncing(500) + noise(9) + withBadCrc16(small),
         0,
         FrameOutcome::None,
         {}},
    };

    for (const ExtractCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> frameBuffer(FrameFormat::kMaxFrame, 0xCC);
        FrameOutcome outcome = FrameOutcome::BadChecksum;
        std::size_t frameLength = 0;
        const std::size_t returned = extractFrame(bytes(c.input), static_cast<std::size_t>(c.input.size()),
                                                  frameBuffer.data(), outcome, &frameLength);
        EXPECT_EQ(returned, c.returned);
        EXPECT_EQ(outcome, c.outcome);
        if (c.outcome == FrameOutcome::Valid) {
            ASSERT_EQ(frameLength, static_cast<std::size_t>(c.frame.size()));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(frameBuffer.data()), c.frame.size()),
                      c.frame);
        }
    }
}

TEST(ExtractFrame, EmptyInputLeavesTheOutcomeAlone)
{
    uint8_t frameBuffer[FrameFormat::kMaxFrame];
    const uint8_t byte = 0x5A;
    for (FrameOutcome before : {FrameOutcome::None, FrameOutcome::Valid, FrameOutcome::BadChecksum}) {
        FrameOutcome outcome = before;
        EXPECT_EQ(extractFrame(&byte, 0, frameBuffer, outcome), 0u);
        EXPECT_EQ(outcome, before);
    }
}

// A frame whose tail was lost: its header announces bytes that now belong to the next frame.
// That next frame must come through once the damaged one is complete and fails its CRC16.
TEST(ExtractFrame, FrameWithLostBytesDoesNotSwallowTheNextOne)
{
    const QByteArray damaged = frameWithPayload(PARAMETER_CHECK, 10);
    const QByteArray next = frameWithPayload(VERSION_CHECK, 12);
    const QByteArray stream = damaged.left(damaged.size() - 5) + next + noise(20);

    std::vector<uint8_t> frameBuffer(FrameFormat::kMaxFrame);
    std::size_t at = 0;
    std::vector<QByteArray> taken;
    for (int step = 0; step < 200; ++step) {
        FrameOutcome outcome = FrameOutcome::None;
        std::size_t length = 0;
        const std::size_t drop =
            extractFrame(bytes(stream) + at, static_cast<std::size_t>(stream.size()) - at, frameBuffer.data(),
                         outcome, &length);
        if (drop == 0)
            break;
        if (outcome == FrameOutcome::Valid)
            taken.emplace_back(reinterpret_cast<const char *>(frameBuffer.data()), static_cast<int>(length));
        at += drop;
    }
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken.front(), next);
}
