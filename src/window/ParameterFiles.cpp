#include "window/ZodavAzuvidEvudiduvo.h"

#include <QFileDialog>

#include "link/SerialManager.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ParameterRules.h"
#include "protocol/ReplyText.h"
#include "settings/ParameterFile.h"

// Parameter files from the tools menu: a controller's record saved as JSON, and a saved record
// loaded into the parameter widgets (written to the controller only by 参数设置, as ever). The
// file is the one `zoviz-cli params get --json` prints and `params set --from` reads.
//
// Saving waits for the record with a deadline and resends (DeviceRequest); the answer also
// reaches the parameter query's own handler, so the record shows in the message list as after
// 参数查询. Nothing is written unless the record came.

namespace {

const char *const kFileFilter = QT_TRANSLATE_NOOP("ZodavAzuvidEvudiduvo", "参数文件 (*.json)");
const char *const kAllFilesFilter = QT_TRANSLATE_NOOP("ZodavAzuvidEvudiduvo", "所有文件 (*)");

} // namespace

void ZodavAzuvidEvudiduvo::initParameterFiles()
{
    m_parameterQuery.setChannel(&m_channel);
    m_parameterQuery.setDeadline(kParameterDeadlineMs);
    m_parameterQuery.setMaxResends(kParameterResends);
    connect(&m_parameterQuery, &DeviceRequest::finished, this, &ZodavAzuvidEvudiduvo::onParameterRecordRead);
}

void ZodavAzuvidEvudiduvo::On_SaveParameters_Action()
{
    if (m_serialManager->GetPort() == nullptr) {
        printMessage(Failure, tr("Serial port has not been opended !"));
        return;
    }
    if (m_parameterQuery.isRunning()) {
        printMessage(Warning, tr("保存参数：正在读取参数，请稍候。"));
        return;
    }
    QFileDialog dialog(this, tr("保存参数"), QStringLiteral("."),
                       tr(kFileFilter) + QStringLiteral(";;") + tr(kAllFilesFilter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("json"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_parameterSavePath = dialog.selectedFiles().first();

    const uint8_t id = m_serialCommunication.receiverId;
    if (!m_parameterQuery.start(PARAMETER_CHECK, RequestTarget::controller(id))) {
        printMessage(Failure, tr("保存参数失败：端口未打开，未写入文件。"));
        return;
    }
    consoleLog(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack");
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::onParameterRecordRead(DeviceRequest::Outcome outcome)
{
    const uint8_t id = m_parameterQuery.target().id;
    const QString device = ReplyText::deviceIdText(id);
    switch (outcome) {
    case DeviceRequest::Outcome::Answered:
        break;
    case DeviceRequest::Outcome::NoAnswer:
        printMessage(Failure, tr("保存参数失败：电调 %1 无应答（问了 %2 次，每次等 %3 ms），未写入文件。")
                                  .arg(device)
                                  .arg(m_parameterQuery.sendCount())
                                  .arg(m_parameterQuery.deadline()));
        return;
    case DeviceRequest::Outcome::PortLost:
        printMessage(Failure, tr("保存参数失败：端口已断开，未写入文件。"));
        return;
    case DeviceRequest::Outcome::PortClosed:
        printMessage(Failure, tr("保存参数失败：端口已关闭，未写入文件。"));
        return;
    case DeviceRequest::Outcome::Stopped:
    case DeviceRequest::Outcome::None:
        return;
    }
    const ParameterRecord record = m_parameterQuery.answerAs<ParameterRecord>();
    QString problem;
    if (!ParameterFile::write(m_parameterSavePath, id, record, &problem)) {
        printMessage(Failure, tr("保存参数失败：%1: %2").arg(m_parameterSavePath, problem));
        return;
    }
    printMessage(Ok, tr("电调 %1 的参数已保存到 %2").arg(device, m_parameterSavePath));
}

void ZodavAzuvidEvudiduvo::On_LoadParameters_Action()
{
    const QString path =
        QFileDialog::getOpenFileName(this, tr("载入参数"), QStringLiteral("."),
                                     tr(kFileFilter) + QStringLiteral(";;") + tr(kAllFilesFilter));
    if (path.isEmpty())
        return;
    ParameterChanges changes;
    QString problem;
    if (!ParameterFile::read(path, &changes, &problem)) {
        printMessage(Failure, tr("载入参数失败：%1: %2").arg(path, problem));
        return;
    }
    showParameterChanges(changes);
    printMessage(Info, tr("已从 %1 载入参数，按“参数设置”写入电调。").arg(path));
}

void ZodavAzuvidEvudiduvo::showParameterChanges(const ParameterChanges &changes)
{
    // Fields the file does not give keep what the widgets show.
    if (changes.dtCode) {
        const QString label = QString::number(ParameterRules::labelForMotorCode(*changes.dtCode));
        ui.Motorcode_comboBox->setCurrentIndex(ui.Motorcode_comboBox->findText(label));
    }
    if (changes.motorId)
        ui.MotorID_spinBox->setValue(*changes.motorId);
    if (changes.currentLimit)
        ui.Ecurrentlimit_spinBox->setValue(*changes.currentLimit);
    if (changes.voltageLimit)
        ui.Valtagelimit_spinBox->setValue(*changes.voltageLimit);
    if (changes.speedLimit)
        ui.Speedlimit_spinBox->setValue(*changes.speedLimit);
    if (changes.direction)
        ui.Rolldirection_comboBox->setCurrentIndex(*changes.direction);
    if (changes.protection)
        ui.Protection_checkBox->setChecked(*changes.protection != 0);
}
