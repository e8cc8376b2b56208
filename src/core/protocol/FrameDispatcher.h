#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "protocol/ReceivedFrame.h"

// Routes checked frames by command code to the handler that a front end plugged in.
//
// Each handler is registered with the payload length its layout needs. A frame whose payload
// is shorter is not handed over: it is logged at level 3 (tag "Request") and dropped, so no
// handler ever reads past a payload. Frames with an unknown command are ignored.
class FrameDispatcher
{
public:
    using Handler = std::function<void(const ReceivedFrame &frame)>;

    void setHandler(uint16_t command, std::size_t minimumPayload, Handler handler);
    // Same, with the minimum taken from replyPayloadSize(command).
    void setHandler(uint16_t command, Handler handler);
    void removeHandler(uint16_t command);

    // Returns true when a handler ran.
    bool dispatch(const ReceivedFrame &frame) const;

    // Payload length of the reply layout of a command (12 for VERSION_CHECK, 1 for the three
    // upgrade acknowledgements and PARAMETER_SET, 16 for DATA_EXCHANGE, 10 for PARAMETER_CHECK),
    // 0 for a command outside the set.
    static std::size_t replyPayloadSize(uint16_t command);

private:
    struct Entry
    {
        std::size_t minimumPayload;
        Handler handler;
    };
    std::map<uint16_t, Entry> m_handlers;
};
