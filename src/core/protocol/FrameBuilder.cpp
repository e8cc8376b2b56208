/*
 * Encodes frames: a fixed header sealed by its CRC8, then the payload, then a CRC16 over
 * everything before it. buildFrame lays each field at its FrameFormat offset and writes multi-byte
 * fields little-endian; buildReplyFrame only fills in the address of a device answering the PC and
 * hands over to it.
 */
#include "protocol/FrameBuilder.h"

#include "protocol/ByteOrder.h"
#include "protocol/Crc.h"
#include "protocol/DeviceType.h"
#include "protocol/FrameFormat.h"

QByteArray buildFrame(uint16_t command, uint16_t sequence, const uint8_t *payload, int payloadLength,
                      const FrameAddress &address)
{
    using namespace FrameFormat;

    const bool hasPayload = payload != nullptr && payloadLength > 0;
    // The length field must describe the bytes that really follow: a frame without payload
    // announces 0, and a payload no receiver would accept is not framed at all.
    if (hasPayload && static_cast<std::size_t>(payloadLength) > kMaxPayload)
        return QByteArray();
    // A non-null payload with a length of 0 or less lands here as 0 too.
    const std::size_t length = hasPayload ? static_cast<std::size_t>(payloadLength) : 0;

    // Zero-filled, so any byte not set below stays 0.
    QByteArray frame(static_cast<qsizetype>(length + kFrameOverhead), '\0');
    uint8_t *p = reinterpret_cast<uint8_t *>(frame.data());
    p[0] = kStartByte;
    ByteOrder::putU16(p + kOffsetLength, static_cast<uint16_t>(length));
    ByteOrder::putU16(p + kOffsetSequence, sequence);
    p[kOffsetFixedFF] = 0xFF;
    p[kOffsetFixed00] = 0x00;
    p[kOffsetReceiverType] = address.receiverType;
    p[kOffsetReceiverId] = address.receiverId;
    p[kOffsetSenderType] = address.senderType;
    p[kOffsetSenderId] = address.senderId;
    ByteOrder::putU16(p + kOffsetCommand, command);
    // Covers only the header and fills its last byte, so it can be written before the payload is
    // copied.
    crc8Append(p, kHeaderLength);
    for (std::size_t i = 0; i < length; ++i)
        p[kOffsetPayload + i] = payload[i];
    // Covers header, CRC8 and payload, and fills the last two bytes: a 12-byte payload gives a
    // 28-byte frame with its CRC16 at bytes 26 and 27.
    crc16Append(p, length + kFrameOverhead);
    return frame;
}

QByteArray buildReplyFrame(uint16_t command, uint16_t sequence, const QByteArray &payload, uint8_t deviceId,
                           uint8_t deviceType)
{
    FrameAddress address;
    address.receiverType = PC;
    address.receiverId = 0;
    address.senderType = deviceType;
    address.senderId = deviceId;
    // A payload of size 0 makes a frame that announces length 0.
    return buildFrame(command, sequence, reinterpret_cast<const uint8_t *>(payload.constData()),
                      static_cast<int>(payload.size()), address);
}
