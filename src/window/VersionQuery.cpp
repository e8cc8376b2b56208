/*
 * On_Check_PushButton sends the version request on the open port, and onVersionReply prints each
 * answer it receives as a message line and a console line.
 */
#include "window/ZodavAzuvidEvudiduvo.h"

#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/VersionInfo.h"
#include "link/SerialManager.h"

// The version query: one broadcast out, one line per answering device.

void ZodavAzuvidEvudiduvo::On_Check_PushButton()
{
    QIODevice *port = m_serialManager->GetPort();
    // With no port open, only a warning is printed and no request goes out.
    if (port == nullptr) {
        printMessage(Warning, tr("Serial port has not been opended !"));
        return;
    }
    printMessage(Info, tr("Check version ... "));
    m_serialCommunication.sendVersionCheck(port, VERSION_CHECK);
    consoleLog(5, "Request", "Request of version checking is sending");
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::onVersionReply(const uint8_t *payload, uint16_t sender)
{
    // The device ID is the high byte of sender, so sender 0x0A01 gives device 0x0A.
    const uint8_t deviceId = static_cast<uint8_t>(sender >> 8);
    const QString message = ReplyText::versionLine(deviceId, VersionInfo::decode(payload));
    printMessage(Ok, message);
    consoleLog(1, "Version", "%s", message.toLocal8Bit().constData());
}
