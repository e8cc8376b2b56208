#pragma once

#include <cstdint>

#include "protocol/DeviceType.h"

class ReceivedFrame;

// Who a request goes to, and so who may answer it: one controller (type 9 and its ID), or every
// device on the line (type and ID 255).
//
// The one rule of answers, for every exchange that waits for one: an answer carries the command
// code of its request, and the answer to a request addressed to one controller comes from that
// controller, its sender ID being the request's receiver ID. Any device may answer a broadcast.
// The line carries no request number, so an answer of another controller (one asked before,
// whose answer came after its deadline) would otherwise pass for the answer of the one asked
// now. The sender's type is not looked at: the line has always taken an answer whatever type
// it names, and the ID is what tells the controllers of one line apart.
struct RequestTarget
{
    uint8_t type = MOTOR_DRIVER;
    uint8_t id = 0;

    static RequestTarget controller(uint8_t id) { return RequestTarget{MOTOR_DRIVER, id}; }
    static RequestTarget everyDevice() { return RequestTarget{ALL, 0xFF}; }

    bool isBroadcast() const { return type == ALL; }
    // The sender half of the rule: frame comes from a device that may answer this target.
    bool mayAnswer(const ReceivedFrame &frame) const;
    // The whole rule: frame answers a request with this command code sent to this target.
    bool isAnsweredBy(const ReceivedFrame &frame, uint16_t command) const;
};
