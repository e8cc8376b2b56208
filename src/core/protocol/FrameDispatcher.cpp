/*
 * Keeps one handler per command code, each with the shortest payload it may read, and runs the
 * matching one for each checked frame. Registration without an explicit minimum takes it from the
 * reply layouts, so a VERSION_CHECK handler never sees fewer than VersionInfo::kSize bytes.
 */
#include "protocol/FrameDispatcher.h"

#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/VersionInfo.h"

void FrameDispatcher::setHandler(uint16_t command, std::size_t minimumPayload, Handler handler)
{
    // An empty function counts as removal, so dispatch never calls an empty std::function.
    if (!handler) {
        removeHandler(command);
        return;
    }
    // Registering the same command again replaces its entry.
    m_handlers[command] = Entry{minimumPayload, std::move(handler)};
}

void FrameDispatcher::setHandler(uint16_t command, Handler handler)
{
    setHandler(command, replyPayloadSize(command), std::move(handler));
}

void FrameDispatcher::removeHandler(uint16_t command)
{
    m_handlers.erase(command);
}

bool FrameDispatcher::dispatch(const ReceivedFrame &frame) const
{
    const auto it = m_handlers.find(frame.command());
    if (it == m_handlers.end())
        return false;
    const std::size_t payloadLength = frame.payloadLength();
    // A PARAMETER_CHECK reply with 8 payload bytes against 10 expected is logged here and dropped;
    // longer payloads pass.
    if (payloadLength < it->second.minimumPayload) {
        consoleLog(3, "Request", "Reply 0x%04X ignored: payload of %zu bytes, %zu expected", frame.command(),
                   payloadLength, it->second.minimumPayload);
        return false;
    }
    // A copy, so that a handler may replace or remove its own entry while it runs.
    const Handler handler = it->second.handler;
    handler(frame);
    return true;
}

std::size_t FrameDispatcher::replyPayloadSize(uint16_t command)
{
    switch (command) {
    case VERSION_CHECK:
        return VersionInfo::kSize;
    case UPGRADE_REQUEST:
    case UPGRADE_DATA:
    case UPGRADE_END:
        return Acknowledgement::kSize;
    case DATA_EXCHANGE:
        return RunData::kSize;
    case PARAMETER_CHECK:
        return ParameterRecord::kSize;
    case PARAMETER_SET:
        return MotorCodeReply::kSize;
    // A minimum of 0 lets any payload through, an empty one included.
    default:
        return 0;
    }
}
