#pragma once

#include <cstdint>
#include <functional>

#include <QBuffer>
#include <QByteArray>

#include "protocol/FrameBuilder.h"
#include "protocol/SerialCommunication.h"

namespace ProtocolTest {

// "5A 00 FF" -> bytes; spaces are skipped.
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline const uint8_t *bytes(const QByteArray &array)
{
    return reinterpret_cast<const uint8_t *>(array.constData());
}

// Everything the action writes to an open in-memory port.
inline QByteArray captureWrites(SerialCommunication &comm,
                                const std::function<void(SerialCommunication &, QIODevice *)> &action)
{
    QBuffer port;
    port.open(QIODevice::WriteOnly);
    action(comm, &port);
    return port.data();
}

// A frame as a device would send it to the PC.
inline QByteArray deviceFrame(uint16_t command, const QByteArray &payload, uint8_t senderType = 9,
                              uint8_t senderId = 1, uint8_t receiverType = 128, uint8_t receiverId = 0)
{
    FrameAddress address;
    address.receiverType = receiverType;
    address.receiverId = receiverId;
    address.senderType = senderType;
    address.senderId = senderId;
    return buildFrame(command, 0, bytes(payload), static_cast<int>(payload.size()), address);
}

} // namespace ProtocolTest
