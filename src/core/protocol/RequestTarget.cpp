/*
 * Applies the answer rule to a received frame: the command code must match, then the sender ID
 * unless the target is a broadcast.
 */
#include "protocol/RequestTarget.h"

#include "protocol/ReceivedFrame.h"

bool RequestTarget::mayAnswer(const ReceivedFrame &frame) const
{
    return isBroadcast() || frame.senderId() == id;
}

bool RequestTarget::isAnsweredBy(const ReceivedFrame &frame, uint16_t command) const
{
    return frame.command() == command && mayAnswer(frame);
}
