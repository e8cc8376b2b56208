#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <QString>

#include "FuzzCheck.h"
#include "protocol/CommandCode.h"
#include "protocol/FrameDispatcher.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/VersionInfo.h"

// The reply handlers of the window and the command-line tool, as far as they touch the bytes:
// each decodes its layout and formats the line the operator reads. The payload is first copied
// into a buffer of exactly its length, so a decoder that reads past a short payload is caught
// by AddressSanitizer instead of reading the rest of the frame buffer unnoticed.
class ReplyHandlers
{
public:
    ReplyHandlers()
    {
        m_dispatcher.setHandler(VERSION_CHECK, [this](const ReceivedFrame &frame) {
            const std::vector<uint8_t> payload = exactPayload(frame);
            line(ReplyText::versionLine(frame.senderId(), VersionInfo::decode(payload.data())));
        });
        for (const uint16_t command : {UPGRADE_REQUEST, UPGRADE_DATA, UPGRADE_END}) {
            m_dispatcher.setHandler(command, [this](const ReceivedFrame &frame) {
                const std::vector<uint8_t> payload = exactPayload(frame);
                m_acknowledged += Acknowledgement::decode(payload.data()).ok() ? 1 : 0;
                ++m_handled;
            });
        }
        m_dispatcher.setHandler(DATA_EXCHANGE, [this](const ReceivedFrame &frame) {
            const std::vector<uint8_t> payload = exactPayload(frame);
            line(ReplyText::dataExchangeLine(RunData::decode(payload.data())));
        });
        m_dispatcher.setHandler(PARAMETER_CHECK, [this](const ReceivedFrame &frame) {
            const std::vector<uint8_t> payload = exactPayload(frame);
            line(ReplyText::parameterCheckLine(ParameterRecord::decode(payload.data())));
        });
        m_dispatcher.setHandler(PARAMETER_SET, [this](const ReceivedFrame &frame) {
            const std::vector<uint8_t> payload = exactPayload(frame);
            line(ReplyText::parameterSetLine(MotorCodeReply::decode(payload.data()).dtCode));
        });
    }

    bool dispatch(const ReceivedFrame &frame) const { return m_dispatcher.dispatch(frame); }

    int handled() const { return m_handled; }

private:
    static std::vector<uint8_t> exactPayload(const ReceivedFrame &frame)
    {
        // The dispatcher promised at least the layout's length.
        const std::size_t length = frame.payloadLength();
        FUZZ_CHECK(length >= FrameDispatcher::replyPayloadSize(frame.command()));
        std::vector<uint8_t> payload(frame.payload(), frame.payload() + length);
        return payload;
    }

    void line(const QString &text)
    {
        FUZZ_CHECK(!text.isEmpty());
        ++m_handled;
    }

    FrameDispatcher m_dispatcher;
    int m_handled = 0;
    int m_acknowledged = 0;
};
