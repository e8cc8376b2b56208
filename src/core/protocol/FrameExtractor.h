#pragma once

#include <cstddef>
#include <cstdint>

// Outcome of one extraction step.
enum class FrameOutcome
{
    None = 0,        // nothing cut, or only bytes dropped
    Valid = 1,       // a frame was copied to the frame buffer
    BadChecksum = 2, // a complete candidate failed its CRC16; only its start byte was dropped
};

// Offset of the first valid header (start byte and CRC8) in count bytes, or -1.
// Needs at least 16 bytes; the payload length is not looked at.
long findFrameHeader(const uint8_t *data, std::size_t count);

// One step over the front of the receive buffer. Returns how many bytes to drop from the
// front (0: stop for now) and sets outcome. On Valid the frame is copied to the start of
// frameBuffer, which must hold FrameFormat::kMaxFrame bytes; frameLength (when not null)
// receives its length. When the first header's frame is still incomplete, a complete frame
// with valid checksums further on is taken instead, and everything before it dropped.
std::size_t extractFrame(const uint8_t *data, std::size_t count, uint8_t *frameBuffer, FrameOutcome &outcome,
                         std::size_t *frameLength = nullptr);
