#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/ByteOrder.h"
#include "protocol/FrameFormat.h"

// A read-only view of one complete, checked frame. It does not own the bytes: it is valid
// only while the buffer it points into is.
class ReceivedFrame
{
public:
    ReceivedFrame(const uint8_t *frame, std::size_t length) : m_frame(frame), m_length(length) {}

    const uint8_t *data() const { return m_frame; }
    std::size_t length() const { return m_length; }
    uint16_t command() const { return ByteOrder::getU16(m_frame + FrameFormat::kOffsetCommand); }
    uint16_t sequence() const { return ByteOrder::getU16(m_frame + FrameFormat::kOffsetSequence); }
    uint8_t receiverType() const { return m_frame[FrameFormat::kOffsetReceiverType]; }
    uint8_t receiverId() const { return m_frame[FrameFormat::kOffsetReceiverId]; }
    uint8_t senderType() const { return m_frame[FrameFormat::kOffsetSenderType]; }
    uint8_t senderId() const { return m_frame[FrameFormat::kOffsetSenderId]; }
    // Sender word: device type in the low byte, device ID in the high byte.
    uint16_t sender() const { return static_cast<uint16_t>(senderType() | (senderId() << 8)); }
    const uint8_t *payload() const { return m_frame + FrameFormat::kOffsetPayload; }
    std::size_t payloadLength() const { return ByteOrder::getU16(m_frame + FrameFormat::kOffsetLength); }

private:
    const uint8_t *m_frame;
    std::size_t m_length;
};
