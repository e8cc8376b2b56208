#include "window/ZodavAzuvidEvudiduvo.h"

#include "protocol/CommandCode.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/VersionInfo.h"

// The controller's side of the receive path: the channel reads the open port and cuts frames;
// the replies of the short workflows come here, the upgrade's go to the upgrade engine.

void ZodavAzuvidEvudiduvo::registerReplyHandlers()
{
    FrameDispatcher &dispatcher = m_channel.dispatcher();
    dispatcher.setHandler(VERSION_CHECK, VersionInfo::kSize,
                          [this](const ReceivedFrame &f) { onVersionReply(f.payload(), f.sender()); });
    dispatcher.setHandler(DATA_EXCHANGE, RunData::kSize,
                          [this](const ReceivedFrame &f) { onDataExchangeReply(f.payload()); });
    dispatcher.setHandler(PARAMETER_CHECK, ParameterRecord::kSize,
                          [this](const ReceivedFrame &f) { onParameterCheckReply(f.payload()); });
    dispatcher.setHandler(PARAMETER_SET, MotorCodeReply::kSize,
                          [this](const ReceivedFrame &f) { onParameterSetReply(f.payload()); });
    connect(&m_channel, &ReceiveChannel::passed, this, &ZodavAzuvidEvudiduvo::updateTrafficLabels);
}

void ZodavAzuvidEvudiduvo::On_PackageRec()
{
    m_channel.receive();
}
