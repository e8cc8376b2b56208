#include "window/ZodavAzuvidEvudiduvo.h"
#include "window/LiveDataWindow.h"

#include <QButtonGroup>

#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"
#include "link/SerialManager.h"

// One cycle of run data: a current or speed set-point out, the run data back.

void ZodavAzuvidEvudiduvo::OnDataExchangeChose()
{
    const int mode = exchangeModeGroup->checkedId();
    if (mode != 0 && mode != 1)
        return;
    const bool speedLoop = mode == 1;
    ui.Ecurrent_spinBox->setEnabled(!speedLoop);
    ui.Ecurrent_horizontalSlider->setEnabled(!speedLoop);
    ui.Speed_spinBox->setEnabled(speedLoop);
    ui.Speed_horizontalSlider->setEnabled(speedLoop);
}

SetPoint ZodavAzuvidEvudiduvo::exchangeSetPoint() const
{
    // The low 16 bits of the loop's spin box.
    const bool speedLoop = exchangeModeGroup->checkedId() == 1;
    const int value = speedLoop ? ui.Speed_spinBox->value() : ui.Ecurrent_spinBox->value();
    return SetPoint::forLoop(speedLoop, static_cast<uint16_t>(value));
}

void ZodavAzuvidEvudiduvo::On_DataExchange_PushButton()
{
    uint8_t payload[SetPoint::kSize];
    exchangeSetPoint().encode(payload);

    QIODevice *port = m_serialManager->GetPort();
    if (port == nullptr) {
        printMessage(Failure, tr("Serial port has not been opended !"));
        return;
    }
    m_serialCommunication.sendDataExchange(port, DATA_EXCHANGE, payload);
    consoleLog(5, "DataExchange", "DataExchange start,wait for ack...");
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::onDataExchangeReply(const uint8_t *payload)
{
    // While the live view runs, the answers are its samples: twenty lines a second would bury
    // every other message.
    if (m_liveData != nullptr && m_liveData->isRunning())
        return;
    const QString text = ReplyText::dataExchangeLine(RunData::decode(payload));
    printMessage(Ok, text);
    consoleLog(1, "DataExchange", "%s", text.toLocal8Bit().constData());
}
