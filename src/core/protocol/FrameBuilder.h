#pragma once

#include <cstdint>

#include <QByteArray>

#include "protocol/DeviceType.h"

// Builds one complete frame: header with CRC8, payload, CRC16. The sender and the simulator
// both build their frames here, so there is one encoder of the header on either side.
struct FrameAddress
{
    uint8_t receiverType = 0;
    uint8_t receiverId = 0;
    uint8_t senderType = 128; // the PC
    uint8_t senderId = 0;
};

// payload may be null; a null payload or a payloadLength of 0 or less gives a 16-byte frame that
// announces length 0. A payloadLength above FrameFormat::kMaxPayload gives an empty array: no
// receiver would accept that frame, and its length would not fit the field.
QByteArray buildFrame(uint16_t command, uint16_t sequence, const uint8_t *payload, int payloadLength,
                      const FrameAddress &address);

// A device's answer: from (deviceType, deviceId), a motor controller unless told otherwise, to the
// PC (128, 0), as the simulator and the fixtures that stand in for a device send it.
QByteArray buildReplyFrame(uint16_t command, uint16_t sequence, const QByteArray &payload, uint8_t deviceId,
                           uint8_t deviceType = MOTOR_DRIVER);
