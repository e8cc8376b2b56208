/*
 * Sends the query and write requests for a controller's parameter record and turns the replies
 * into lines for the message list and the console log. The two button slots both need an open
 * port; each stops with a failure line without it. The reply methods take a payload of the
 * record's size or of the motor-code reply's size and decode it. Both slots refresh the traffic
 * labels after sending.
 */
#include "window/ZodavAzuvidEvudiduvo.h"

#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ParameterRules.h"
#include "protocol/ReplyText.h"
#include "protocol/payloads/MotorCodeReply.h"
#include "protocol/payloads/ParameterRecord.h"
#include "link/SerialManager.h"

// Reading back and writing a controller's parameter record.

uint8_t ZodavAzuvidEvudiduvo::motorCodeFromLabel(const QString &label)
{
    return ParameterRules::motorCodeFromLabelText(label);
}

void ZodavAzuvidEvudiduvo::On_ParameterCheck_PushButton()
{
    QIODevice *port = m_serialManager->GetPort();
    if (port == nullptr) {
        printMessage(Failure, tr("Serial port has not been opended !"));
        return;
    }
    m_serialCommunication.sendParameterCheck(port, PARAMETER_CHECK);
    consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::On_ParameterSet_PushButton()
{
    ParameterRecord record;
    // The combo box shows a label, not the code; motorCodeFromLabel maps it back to the code the
    // record carries.
    record.dtCode = motorCodeFromLabel(ui.Motorcode_comboBox->currentText());
    // Each cast keeps only the field's width, so a spin box's range must fit its field.
    record.id = static_cast<uint8_t>(ui.MotorID_spinBox->value());
    record.ecurrentLimit = static_cast<uint16_t>(ui.Ecurrentlimit_spinBox->value());
    record.valtageLimit = static_cast<uint16_t>(ui.Valtagelimit_spinBox->value());
    record.rollspeedLimit = static_cast<uint16_t>(ui.Speedlimit_spinBox->value());
    record.rollDirection = static_cast<uint8_t>(ui.Rolldirection_comboBox->currentIndex());
    record.rollProtection = ui.Protection_checkBox->isChecked() ? 1 : 0;
    // The record is built and encoded before the port check, so a closed port discards it with
    // only the failure line.
    uint8_t payload[ParameterRecord::kSize];
    record.encode(payload);

    QIODevice *port = m_serialManager->GetPort();
    if (port == nullptr) {
        printMessage(Failure, tr("Serial port has not been opended !"));
        return;
    }
    m_serialCommunication.sendParameterSet(port, PARAMETER_SET, payload);
    consoleLog(5, "MotorParaSet", "MotorParaSet start,wait for ack...");
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::onParameterCheckReply(const uint8_t *payload)
{
    // The whole record goes into one line, shown as Ok and logged at level 1.
    const QString text = ReplyText::parameterCheckLine(ParameterRecord::decode(payload));
    printMessage(Ok, text);
    consoleLog(1, "ParameterCheck", "%s", text.toLocal8Bit().constData());
}

void ZodavAzuvidEvudiduvo::onParameterSetReply(const uint8_t *payload)
{
    // A parameter write is answered with the motor code alone, and only that goes into the line.
    const QString text = ReplyText::parameterSetLine(MotorCodeReply::decode(payload).dtCode);
    printMessage(Ok, text);
    consoleLog(1, "ParameterSet", "%s", text.toLocal8Bit().constData());
}
