#include "window/ZodavAzuvidEvudiduvo.h"
#include "window/LiveDataWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"
#include "log/ConsoleLog.h"
#include "protocol/ReplyText.h"
#include "link/SerialManager.h"

// The firmware upgrade as the operator sees it. The upgrade engine (UpgradeDriver) runs the
// exchange with its deadlines and bounded resends; the slots here choose the file, start it,
// and show each of its events as a message line, a console line or the progress bar.
//
// What is sent is a private copy of the chosen image (for a .enc file, its decrypted image,
// checked against the digest its file carries), made when the upgrade starts and hashed from
// that same copy: the file the operator chose may change or vanish meanwhile without changing
// what the device gets. The copy never has a name on disk, so nothing of it outlives the program.

void ZodavAzuvidEvudiduvo::On_FileBrower_PushButton()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select File"), QStringLiteral("."),
                                                      tr("Firmware (*.bin *.enc)"));
    if (path.isEmpty())
        return;
    ui.FilePath_LineEdit->setText(path);
    checkPathExists(ui.FilePath_LineEdit);
}

bool ZodavAzuvidEvudiduvo::checkPathExists(QLineEdit *editor)
{
    // A regular file (links followed): a folder, a FIFO or a device is no firmware image.
    if (QFileInfo(editor->text()).isFile()) {
        editor->setStyleSheet(QStringLiteral("color:green;"));
        return true;
    }
    editor->setStyleSheet(QStringLiteral("color:red;"));
    return false;
}

void ZodavAzuvidEvudiduvo::connectUpgradeDriver()
{
    m_upgrade.setChannel(&m_channel);
    m_upgrade.setPortReturnTimeout(UpgradeDriver::kDefaultPortReturnTimeoutMs);
    connect(&m_upgrade, &UpgradeDriver::starting, this, &ZodavAzuvidEvudiduvo::onUpgradeStarting);
    connect(&m_upgrade, &UpgradeDriver::requestAccepted, this, &ZodavAzuvidEvudiduvo::onUpgradeRequestReply);
    connect(&m_upgrade, &UpgradeDriver::progress, this,
            [this](quint32 chunksAcknowledged) { onUpgradeDataReply(true, chunksAcknowledged); });
    connect(&m_upgrade, &UpgradeDriver::chunkRefused, this, [this] { onUpgradeDataReply(false, 0); });
    connect(&m_upgrade, &UpgradeDriver::finished, this, &ZodavAzuvidEvudiduvo::onUpgradeEndReply);
}

void ZodavAzuvidEvudiduvo::On_Update_PushButton()
{
    QIODevice *port = m_serialManager->GetPort();
    if (port == nullptr) {
        printMessage(Warning, tr("Serial port has not been opended !"));
        return;
    }
    const QString path = ui.FilePath_LineEdit->text();
    if (path.isEmpty()) {
        QMessageBox::warning(this, tr("error"), tr("No File Path"), QMessageBox::Ok);
        return;
    }
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(this, tr("error"), tr("Invalid File Path"), QMessageBox::Ok);
        return;
    }

    const auto notStarted = [this, &path](const QString &reason) {
        printMessage(Failure, tr("Upgrade not started, %1: %2").arg(reason, path));
        consoleLog(3, "Upgrade", "Upgrade not started: %s", reason.toLocal8Bit().constData());
    };
    // A port that exists but is closed (a failed open, a device gone) would take nothing. The
    // port is checked before anything is replaced: a transfer that waits for its port to
    // return goes on when it does.
    if (!m_channel.isOpen()) {
        if (m_upgrade.isWaitingForPort()) {
            printMessage(Warning, tr("Upgrade not started, the port is not open: the upgrade of %1 waits "
                                     "for its port and goes on when it returns")
                                      .arg(ReplyText::upgradeDevice(m_upgrade.receiverId())));
            consoleLog(2, "Upgrade", "Upgrade not started: the running one waits for its port");
            return;
        }
        notStarted(tr("the port is not open"));
        return;
    }

    // A new start replaces whatever ran before, also when the new image turns out unusable.
    m_serialCommunication.imagePath = path.toLocal8Bit();
    m_upgrade.cancel();
    m_upgrade.releaseImage();
    QString reason;
    std::unique_ptr<PrivateImage> image = FirmwareImage::load(path, &reason);
    if (image == nullptr || !m_upgrade.setImage(std::move(image), &reason)) {
        notStarted(reason);
        return;
    }

    // The upgrade takes the line for itself.
    if (m_liveData != nullptr && m_liveData->isRunning())
        m_liveData->stop(tr("升级开始，实时数据已停止。"));

    // The start line and the bar's range come with the engine's starting(), once the image is
    // open: nothing is said of a start that does not happen.
    if (!m_upgrade.start(m_serialCommunication.receiverId)) {
        m_upgrade.releaseImage();
        notStarted(tr("the image cannot be opened"));
        return;
    }
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::restartUpgrade()
{
    if (!isUpgrading())
        return;
    emit SignUpdateProgressBar(0);
    m_upgrade.restart();
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::onUpgradeStarting(uint8_t receiverId, quint32 imageSize, quint32 chunkCount)
{
    // The bar runs over the engine's own chunk count, so it is full exactly when the last chunk
    // was accepted.
    ui.progressBar->setRange(0, static_cast<int>(chunkCount));
    emit SignUpdateProgressBar(0);
    printMessage(Info, ReplyText::upgradeStartLine(receiverId, imageSize));
}

void ZodavAzuvidEvudiduvo::onUpgradeRequestReply()
{
    printMessage(Info, tr("Send data..."));
}

void ZodavAzuvidEvudiduvo::onUpgradeDataReply(bool accepted, quint32 chunksAcknowledged)
{
    if (accepted)
        emit SignUpdateProgressBar(static_cast<int>(chunksAcknowledged));
    else
        printMessage(Failure, tr("Ack of data sending show fialed !"));
}

void ZodavAzuvidEvudiduvo::onUpgradeEndReply(bool ok, const QString &reason)
{
    const UpgradeDriver::Step step = m_upgrade.step();
    if (ok) {
        printMessage(Info, tr("Request upgrade end..."));
        printMessage(Ok, tr("Updatemotor Success!"));
    } else if (m_upgrade.result() == UpgradeDriver::Result::Refused && step == UpgradeDriver::Step::End) {
        printMessage(Info, tr("Request upgrade end..."));
        printMessage(Failure, tr("Updatemotor Failed!"));
    } else if (m_upgrade.result() == UpgradeDriver::Result::Refused && step == UpgradeDriver::Step::Request) {
        printMessage(Failure, tr("Request of upgrade is fialed ! Ack recode shows false."));
    } else {
        // Unanswered, refused too often, or the port gone: which device, and which step.
        printMessage(Failure, ReplyText::upgradeFailedLine(m_upgrade.receiverId(), reason));
    }
    m_upgrade.releaseImage();
    updateTrafficLabels();
}
