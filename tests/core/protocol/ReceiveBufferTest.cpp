/*
 * Tests ReceiveBuffer. It collects bytes through append, and on each pass it cuts every complete
 * frame whose header and checksum hold, hands each one to a sink in stream order, and returns how
 * many it cut. Bytes before a frame, frames that fail their CRC16, and headers announcing too long
 * a payload are dropped. Partial frames wait for more bytes, and noise with no header shrinks to
 * its last sixteen bytes. Feed drives one pass per piece. A sink may append or clear during a
 * pass: frames it appends are handled by the same pass, and a nested pass hands nothing over.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "protocol/CommandCode.h"
#include "protocol/Crc.h"
#include "protocol/FrameDispatcher.h"
#include "protocol/ReceiveBuffer.h"

using namespace ProtocolTest;

namespace {

QByteArray noise(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(0x60 + (i * 13) % 0x30)); // 0x60..0x8F: never a start byte
    return out;
}

// Twelve bytes of 0x07 from sender type 9, so only the device id tells two replies apart.
QByteArray versionReply(uint8_t deviceId)
{
    return deviceFrame(VERSION_CHECK, QByteArray(12, '\x07'), 9, deviceId);
}

// Copies the frame's bytes so they can still be compared after the pass.
QByteArray frameCopy(const ReceivedFrame &frame)
{
    return QByteArray(reinterpret_cast<const char *>(frame.data()), static_cast<int>(frame.length()));
}

// Feeds the pieces one pass each, as the port's data-ready signal would.
struct Feed
{
    ReceiveBuffer buffer;
    std::vector<QByteArray> frames;
    std::vector<int> perPass;

    // perPass records how many frames each pass handed over, one entry per piece.
    void pieces(const std::vector<QByteArray> &parts)
    {
        for (const QByteArray &part : parts) {
            buffer.append(part);
            perPass.push_back(
                buffer.pass([this](const ReceivedFrame &f) { frames.push_back(frameCopy(f)); }));
        }
    }
};

} // namespace

TEST(ReceiveBuffer, FifteenBytesWait)
{
    Feed feed;
    feed.pieces({versionReply(1).left(15)});
    EXPECT_TRUE(feed.frames.empty());
    // Fifteen bytes are too few to check a header, so all of them are kept.
    EXPECT_EQ(feed.buffer.size(), 15u);
}

TEST(ReceiveBuffer, ThirtyBytesOfNoiseKeepTheLastSixteen)
{
    const QByteArray bytes = noise(30);
    Feed feed;
    feed.pieces({bytes});
    EXPECT_TRUE(feed.frames.empty());
    // With no header found, 30 bytes lose their first 14 and keep 16.
    EXPECT_EQ(feed.buffer.pending(), bytes.right(16));
}

TEST(ReceiveBuffer, NoiseBeforeAFrameGoesWithIt)
{
    const QByteArray frame = versionReply(1);
    Feed feed;
    feed.pieces({noise(5) + frame});
    ASSERT_EQ(feed.frames.size(), 1u);
    EXPECT_EQ(feed.frames[0], frame);
    EXPECT_TRUE(feed.buffer.isEmpty());
}

TEST(ReceiveBuffer, FrameInTwoPiecesIsHandedOverWhenComplete)
{
    const QByteArray frame = deviceFrame(PARAMETER_CHECK, QByteArray());
    // With an empty payload the frame is 16 bytes, the 14-byte header plus the two CRC16 bytes.
    ASSERT_EQ(frame.size(), 16);
    Feed feed;
    // The first 10 bytes give nothing; the remaining 6 complete the frame on the second pass.
    feed.pieces({frame.left(10), frame.mid(10)});
    EXPECT_EQ(feed.perPass, (std::vector<int>{0, 1}));
    ASSERT_EQ(feed.frames.size(), 1u);
    EXPECT_EQ(feed.frames[0], frame);
    EXPECT_TRUE(feed.buffer.isEmpty());
}

TEST(ReceiveBuffer, TwoFramesInOneReadComeInStreamOrder)
{
    const QByteArray first = versionReply(1);
    const QByteArray second = versionReply(2);
    Feed feed;
    feed.pieces({first + second});
    EXPECT_EQ(feed.perPass, std::vector<int>{2});
    EXPECT_EQ(feed.frames, (std::vector<QByteArray>{first, second}));
}

TEST(ReceiveBuffer, BadFrameIsDroppedAndTheNextOneComesThrough)
{
    QByteArray bad = versionReply(1);
    // Byte 20 lies in the payload, so the CRC8 of the header still holds but the CRC16 fails.
    bad[20] = static_cast<char>(bad.at(20) ^ 0x40);
    const QByteArray good = versionReply(2);
    Feed feed;
    feed.pieces({bad + good});
    EXPECT_EQ(feed.frames, std::vector<QByteArray>{good});
    EXPECT_TRUE(feed.buffer.isEmpty());
}

TEST(ReceiveBuffer, OversizedAnnouncementDropsTheHeaderAndWhatCameBefore)
{
    QByteArray header = versionReply(1).left(14);
    // The length field, bytes 1 and 2 low byte first, is set to 2049, one over the 2048-byte
    // largest payload. The CRC8 is then recomputed so the header still checks.
    header[1] = static_cast<char>(2049 & 0xFF);
    header[2] = static_cast<char>(2049 >> 8);
    crc8Append(reinterpret_cast<uint8_t *>(header.data()), 14);
    const QByteArray good = versionReply(3);

    Feed feed;
    feed.pieces({noise(3) + header + noise(2)});
    EXPECT_TRUE(feed.frames.empty());
    // The noise and the oversized header are gone; only the two bytes after it remain.
    EXPECT_EQ(feed.buffer.pending(), noise(2));
    feed.pieces({good});
    EXPECT_EQ(feed.frames, std::vector<QByteArray>{good});
}

TEST(ReceiveBuffer, HandlesTheFramesASinkAppends)
{
    const QByteArray first = versionReply(1);
    const QByteArray echo = versionReply(9);
    ReceiveBuffer buffer;
    std::vector<QByteArray> frames;
    buffer.append(first);
    // The nested pass must return 0 without calling its own sink. The echo it appended is handed
    // over by this outer pass, which counts 2.
    const int handed = buffer.pass([&](const ReceivedFrame &f) {
        frames.push_back(frameCopy(f));
        if (frames.size() == 1) {
            buffer.append(echo);
            EXPECT_EQ(buffer.pass([](const ReceivedFrame &) { ADD_FAILURE() << "pass re-entered"; }), 0);
        }
    });
    EXPECT_EQ(handed, 2);
    EXPECT_EQ(frames, (std::vector<QByteArray>{first, echo}));
}

TEST(ReceiveBuffer, SinkMayClearTheBuffer)
{
    ReceiveBuffer buffer;
    buffer.append(versionReply(1) + versionReply(2) + noise(3));
    int seen = 0;
    buffer.pass([&](const ReceivedFrame &) {
        ++seen;
        // Clearing from inside the sink ends the pass, and the second frame and the noise go with
        // the buffer.
        buffer.clear();
    });
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(buffer.isEmpty());
}

// Many frames in one buffer, cut and compacted in bulk, all come through in order.
TEST(ReceiveBuffer, LargeBufferIsWorkedThroughInOnePass)
{
    QByteArray stream;
    std::vector<QByteArray> sent;
    // 5000 frames, each after 0 to 6 noise bytes, with the frame index cut to a byte as both the
    // sender id and the payload value.
    for (int i = 0; i < 5000; ++i) {
        sent.push_back(
            deviceFrame(DATA_EXCHANGE, QByteArray(16, static_cast<char>(i)), 9, static_cast<uint8_t>(i)));
        stream += noise(i % 7) + sent.back();
    }
    Feed feed;
    feed.pieces({stream});
    EXPECT_EQ(feed.frames, sent);
    EXPECT_TRUE(feed.buffer.isEmpty());
}

TEST(ReceiveBuffer, DispatchIgnoresUnknownCommandsAndAddresses)
{
    FrameDispatcher dispatcher;
    std::vector<uint16_t> versionSenders;
    dispatcher.setHandler(VERSION_CHECK,
                          [&](const ReceivedFrame &f) { versionSenders.push_back(f.sender()); });

    const QByteArray unknown = deviceFrame(0x0001, QByteArray(12, '\0'));
    // A reply addressed to a camera, not to the PC.
    const QByteArray elsewhere = deviceFrame(VERSION_CHECK, QByteArray(12, '\0'), 9, 0x1A, 6, 3);
    Feed feed;
    feed.pieces({unknown + elsewhere});
    // The buffer cuts both frames; it does not look at commands or receivers.
    ASSERT_EQ(feed.frames.size(), 2u);
    EXPECT_TRUE(feed.buffer.isEmpty());
    int handled = 0;
    for (const QByteArray &f : feed.frames)
        handled += dispatcher.dispatch(ReceivedFrame(bytes(f), static_cast<std::size_t>(f.size()))) ? 1 : 0;
    EXPECT_EQ(handled, 1);
    // The frame for the camera is still handled, and only the unknown command is not. sender()
    // holds the id in the high byte and the type in the low byte, so id 0x1A and type 9 give
    // 0x1A09.
    EXPECT_EQ(versionSenders, std::vector<uint16_t>{0x1A09});
}
