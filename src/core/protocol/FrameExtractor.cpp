#include "protocol/FrameExtractor.h"

#include <cstring>

#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"
#include "protocol/FrameFormat.h"

using namespace FrameFormat;

namespace {

// Length of the frame whose valid header is at data when it is announced no longer than the
// largest payload allows, else 0.
std::size_t announcedLength(const uint8_t *header)
{
    const std::size_t payloadLength = ByteOrder::getU16(header + kOffsetLength);
    return payloadLength > kMaxPayload ? 0 : payloadLength + kFrameOverhead;
}

// The first frame at or after from that is complete in the buffer and whose checksums hold,
// or -1.
long findCompleteFrame(const uint8_t *data, std::size_t count, std::size_t from, std::size_t &length)
{
    while (from < count) {
        const long found = findFrameHeader(data + from, count - from);
        if (found < 0)
            return -1;
        const std::size_t pos = from + static_cast<std::size_t>(found);
        const std::size_t frameLength = announcedLength(data + pos);
        if (frameLength != 0 && count - pos >= frameLength && crc16Verify(data + pos, frameLength)) {
            length = frameLength;
            return static_cast<long>(pos);
        }
        from = pos + 1;
    }
    return -1;
}

std::size_t takeFrame(const uint8_t *data, std::size_t pos, std::size_t length, uint8_t *frameBuffer,
                      FrameOutcome &outcome, std::size_t *frameLength)
{
    if (frameBuffer != nullptr)
        std::memcpy(frameBuffer, data + pos, length);
    if (frameLength != nullptr)
        *frameLength = length;
    outcome = FrameOutcome::Valid;
    return pos + length;
}

} // namespace

long findFrameHeader(const uint8_t *data, std::size_t count)
{
    if (data == nullptr || count < kFrameOverhead)
        return -1;
    for (std::size_t i = 0; i + kFrameOverhead <= count; ++i) {
        if (data[i] == kStartByte && crc8Verify(data + i, kHeaderLength))
            return static_cast<long>(i);
    }
    return -1;
}

std::size_t extractFrame(const uint8_t *data, std::size_t count, uint8_t *frameBuffer, FrameOutcome &outcome,
                         std::size_t *frameLength)
{
    if (data == nullptr || count == 0)
        return 0;
    outcome = FrameOutcome::None;

    const long found = findFrameHeader(data, count);
    if (found < 0)
        return count > kFrameOverhead ? count - kFrameOverhead : 0;
    const std::size_t pos = static_cast<std::size_t>(found);

    const std::size_t length = announcedLength(data + pos);
    if (length == 0)
        return pos + kHeaderLength;

    if (count - pos < length) {
        // A header can match by chance (one start byte in 256 in noise) or belong to a frame
        // that lost bytes, and announce up to 2 KiB that never come. A complete, checked frame
        // behind it proves as much; waiting for the announced end would hold every later reply
        // back.
        std::size_t laterLength = 0;
        const long later = findCompleteFrame(data, count, pos + 1, laterLength);
        if (later < 0)
            return 0;
        return takeFrame(data, static_cast<std::size_t>(later), laterLength, frameBuffer, outcome,
                         frameLength);
    }

    if (crc16Verify(data + pos, length))
        return takeFrame(data, pos, length, frameBuffer, outcome, frameLength);

    // The header may have been a chance match, or the frame lost bytes so that its announced
    // end lies inside the next one: give up only the start byte and look again from there.
    outcome = FrameOutcome::BadChecksum;
    return pos + 1;
}
