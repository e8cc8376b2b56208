// Frame extraction and dispatch over an arbitrary line. The input is what the port delivers:
// it goes through the receive buffer once in a single read and once more in pieces whose sizes
// follow from the input, and through the bare extraction step. Whatever comes out must be a
// whole frame whose checksums hold, and the reply handlers run on it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "FuzzRandom.h"
#include "ReplyHandlers.h"
#include "protocol/Crc.h"
#include "protocol/FrameExtractor.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceiveBuffer.h"

using namespace FrameFormat;

namespace {

void checkFrame(const ReceivedFrame &frame)
{
    FUZZ_CHECK(frame.length() >= kFrameOverhead && frame.length() <= kMaxFrame);
    FUZZ_CHECK(frame.length() == frame.payloadLength() + kFrameOverhead);
    FUZZ_CHECK(frame.data()[0] == kStartByte);
    FUZZ_CHECK(crc8Verify(frame.data(), kHeaderLength));
    FUZZ_CHECK(crc16Verify(frame.data(), frame.length()));
}

// The extraction step alone, looped the way a pass loops it.
void extractAll(const uint8_t *data, std::size_t size)
{
    std::array<uint8_t, kMaxFrame> frameBuffer;
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t count = size - offset;
        const long header = findFrameHeader(data + offset, count);
        FUZZ_CHECK(header < 0 || static_cast<std::size_t>(header) + kFrameOverhead <= count);
        FUZZ_CHECK(header < 0 || data[offset + static_cast<std::size_t>(header)] == kStartByte);

        FrameOutcome outcome = FrameOutcome::None;
        std::size_t frameLength = 0;
        const std::size_t drop =
            extractFrame(data + offset, count, frameBuffer.data(), outcome, &frameLength);
        FUZZ_CHECK(drop <= count);
        if (drop == 0)
            break;
        if (outcome == FrameOutcome::Valid) {
            FUZZ_CHECK(frameLength <= drop);
            checkFrame(ReceivedFrame(frameBuffer.data(), frameLength));
        }
        offset += drop;
    }
}

// The receive buffer fed the input in pieces; returns the number of frames handed over.
int receiveInPieces(const uint8_t *data, std::size_t size, FuzzRandom *cuts)
{
    ReplyHandlers handlers;
    ReceiveBuffer buffer;
    int frames = 0;
    std::size_t appended = 0;
    std::size_t offset = 0;
    while (offset < size) {
        std::size_t piece = size - offset;
        if (cuts != nullptr) {
            static constexpr std::size_t kLongest[] = {1, 7, 64, 300, 4096};
            piece = std::min(piece, 1 + cuts->below(kLongest[cuts->below(5)]));
        }
        buffer.append(data + offset, piece);
        appended += piece;
        offset += piece;
        frames += buffer.pass([&](const ReceivedFrame &frame) {
            checkFrame(frame);
            handlers.dispatch(frame);
        });
        FUZZ_CHECK(buffer.size() <= appended);
    }
    // A second pass with nothing new finds nothing more: every pass runs until it is stuck.
    FUZZ_CHECK(buffer.pass([](const ReceivedFrame &) {}) == 0);
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    extractAll(data, size);
    receiveInPieces(data, size, nullptr);
    FuzzRandom cuts(FuzzRandom::seedFrom(data, size));
    receiveInPieces(data, size, &cuts);
    return 0;
}
