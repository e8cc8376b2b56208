#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "protocol/CommandCode.h"
#include "protocol/FrameDispatcher.h"
#include "protocol/ReceiveBuffer.h"

using namespace ProtocolTest;

namespace {

const uint16_t kCommands[] = {VERSION_CHECK, UPGRADE_REQUEST, UPGRADE_DATA,  UPGRADE_END,
                              DATA_EXCHANGE, PARAMETER_CHECK, PARAMETER_SET, 0x0001};

struct Stream
{
    QByteArray bytes;
    std::vector<QByteArray> intact; // frames that reach the line unharmed, in order
    std::vector<int> intactEnds;    // stream offset just past each of them
    int corrupted = 0;
};

int pick(std::mt19937 &rng, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// Noise holds no start byte, so no header can begin in it: every header the scanner finds
// begins inside a frame.
QByteArray noise(std::mt19937 &rng, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        int b = pick(rng, 0, 254);
        out.append(static_cast<char>(b >= 0x5A ? b + 1 : b));
    }
    return out;
}

int payloadLength(std::mt19937 &rng, uint16_t command)
{
    const int roll = pick(rng, 0, 99);
    if (roll < 50)
        return static_cast<int>(FrameDispatcher::replyPayloadSize(command));
    if (roll < 97)
        return pick(rng, 0, 300);
    return pick(rng, 301, 2048);
}

Stream makeStream(std::mt19937 &rng, bool corrupt)
{
    Stream stream;
    const int frames = pick(rng, 1, 12);
    stream.bytes += noise(rng, pick(rng, 0, 40));
    for (int i = 0; i < frames; ++i) {
        const uint16_t command = kCommands[pick(rng, 0, 7)];
        QByteArray payload;
        const int length = payloadLength(rng, command);
        for (int b = 0; b < length; ++b)
            payload.append(static_cast<char>(pick(rng, 0, 255)));
        QByteArray frame =
            deviceFrame(command, payload, static_cast<uint8_t>(pick(rng, 0, 255)),
                        static_cast<uint8_t>(pick(rng, 0, 255)), static_cast<uint8_t>(pick(rng, 0, 255)),
                        static_cast<uint8_t>(pick(rng, 0, 255)));
        const bool hit = corrupt && pick(rng, 0, 3) == 0;
        if (hit) {
            // A flipped byte, or a run of lost bytes that leaves the header announcing an end
            // inside whatever follows.
            const int at = pick(rng, 0, frame.size() - 1);
            if (pick(rng, 0, 1) == 0)
                frame[at] = static_cast<char>(frame.at(at) ^ pick(rng, 1, 255));
            else
                frame.remove(at, pick(rng, 1, static_cast<int>(frame.size()) - at));
            ++stream.corrupted;
        } else {
            stream.intact.push_back(frame);
            stream.intactEnds.push_back(static_cast<int>(stream.bytes.size() + frame.size()));
        }
        stream.bytes += frame;
        // A chance header inside a damaged frame that announces more than 2048 bytes takes its
        // 14 header bytes with it; a gap of 13 noise bytes keeps those off the next frame.
        stream.bytes += noise(rng, hit ? pick(rng, 13, 40) : pick(rng, 0, 40));
    }
    return stream;
}

int pieceLength(std::mt19937 &rng)
{
    const int roll = pick(rng, 0, 9);
    if (roll < 5)
        return pick(rng, 1, 8);
    if (roll < 8)
        return pick(rng, 9, 64);
    return pick(rng, 65, 3000);
}

struct Received
{
    std::vector<QByteArray> frames;
    int heldBackAt = -1; // first delivered length after which a complete intact frame still waited
};

Received receive(std::mt19937 &rng, const Stream &stream)
{
    const QByteArray &bytes = stream.bytes;
    ReceiveBuffer buffer;
    Received received;
    for (int at = 0; at < bytes.size();) {
        const int length = std::min(pieceLength(rng), static_cast<int>(bytes.size()) - at);
        buffer.append(bytes.mid(at, length));
        at += length;
        buffer.pass([&](const ReceivedFrame &f) {
            received.frames.emplace_back(reinterpret_cast<const char *>(f.data()),
                                         static_cast<int>(f.length()));
        });
        // Once its last byte is in, an intact frame goes out in that same pass, whatever
        // damaged bytes precede it.
        const auto complete = std::count_if(stream.intactEnds.begin(), stream.intactEnds.end(),
                                            [at](int end) { return end <= at; });
        if (received.heldBackAt < 0 && static_cast<std::size_t>(complete) != received.frames.size())
            received.heldBackAt = at;
    }
    return received;
}

void runStreams(unsigned firstSeed, int count, bool corrupt)
{
    int corruptedFrames = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned seed = firstSeed + static_cast<unsigned>(i);
        std::mt19937 rng(seed);
        const Stream stream = makeStream(rng, corrupt);
        corruptedFrames += stream.corrupted;
        const Received received = receive(rng, stream);
        ASSERT_EQ(received.frames, stream.intact)
            << "seed " << seed << ", " << stream.corrupted << " corrupted";
        ASSERT_EQ(received.heldBackAt, -1) << "seed " << seed << ": a complete frame waited";
    }
    if (corrupt) {
        EXPECT_GT(corruptedFrames, count / 2) << "the streams hardly exercised damaged frames";
    }
}

} // namespace

// Every frame is handed over exactly once, in order, in the pass that completes it, however the
// stream is cut.
TEST(ReceiveStreamProperty, CleanStreamsComeThroughWhole)
{
    runStreams(1000, 2000, false);
}

// Damaged frames are dropped; every intact frame still comes through, and nothing else.
TEST(ReceiveStreamProperty, IntactFramesSurviveDamagedOnes)
{
    runStreams(500000, 2000, true);
}
