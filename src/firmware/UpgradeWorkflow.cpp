#include "ui/ZodavAzuvidEvudiduvo.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryFile>

#include "firmware/CryptographicFileMgr.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "serial/SerialManager.h"

// The firmware upgrade, strict stop-and-wait:
//
//   PC                                  controller
//   UPGRADE_REQUEST (size) ----------->
//                          <----------- ack (recode 0)
//   UPGRADE_DATA chunk 0   ----------->
//                          <----------- ack          (refused: the same chunk again)
//   ...                                 ...
//   UPGRADE_END (MD5)      ----------->
//                          <----------- ack: success or failure
//
// What is sent is a private copy of the chosen image (for a .enc file, its decrypted image),
// made when the upgrade starts, readable by the user only, and hashed from that same copy: the
// file the operator chose may change or vanish meanwhile without changing what the device gets.

namespace {

constexpr qint64 kCopyBlock = 64 * 1024;

QString privateImageTemplate()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("zoviz-image-XXXXXX.bin"));
}

// Copies source into target block by block; false with a reason on any short read or write.
bool copyInto(const QString &sourcePath, QFile &target, QString *reason)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        *reason = source.errorString();
        return false;
    }
    QByteArray block;
    while (!(block = source.read(kCopyBlock)).isEmpty()) {
        if (target.write(block) != block.size()) {
            *reason = target.errorString();
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError) {
        *reason = source.errorString();
        return false;
    }
    return target.flush();
}

} // namespace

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
    if (QFileInfo::exists(editor->text())) {
        editor->setStyleSheet(QStringLiteral("color:green;"));
        return true;
    }
    editor->setStyleSheet(QStringLiteral("color:red;"));
    return false;
}

QString ZodavAzuvidEvudiduvo::privateImagePath() const
{
    return m_privateImage != nullptr ? m_privateImage->fileName() : QString();
}

void ZodavAzuvidEvudiduvo::discardPrivateImage()
{
    if (m_serialCommunication.imageFile.isOpen())
        m_serialCommunication.imageFile.close();
    delete m_privateImage; // removes the file
    m_privateImage = nullptr;
}

bool ZodavAzuvidEvudiduvo::preparePrivateImage(const QString &path, QString *reason)
{
    auto image = std::make_unique<QTemporaryFile>(privateImageTemplate());
    if (!image->open()) {
        *reason = tr("cannot create a temporary file: %1").arg(image->errorString());
        return false;
    }

    if (path.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive)) {
        CryptographicFileMgr *manager = new CryptographicFileMgr();
        const bool decrypted = manager->decrypt(path, image->fileName());
        delete manager;
        if (!decrypted) {
            *reason = tr("the encrypted firmware file could not be decrypted");
            return false;
        }
    } else {
        const QFileInfo info(path);
        if (!info.isFile()) {
            *reason = tr("not a file");
            return false;
        }
        if (info.size() > static_cast<qint64>(UINT32_MAX)) {
            *reason = tr("the image is larger than 4 GiB");
            return false;
        }
        if (!copyInto(path, *image, reason))
            return false;
    }

    image->close();
    const qint64 size = QFileInfo(image->fileName()).size();
    if (size > static_cast<qint64>(UINT32_MAX)) {
        *reason = tr("the image is larger than 4 GiB");
        return false;
    }
    m_privateImage = image.release();
    return true;
}

void ZodavAzuvidEvudiduvo::On_Update_PushButton()
{
    QSerialPort *port = m_serialManager->GetPort();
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

    // A new start replaces whatever ran before, also when the new image turns out unusable.
    SerialCommunication &link = m_serialCommunication;
    link.imagePath = path.toLocal8Bit();
    discardPrivateImage();
    m_upgradePhase = UpgradePhase::Idle;

    QString reason;
    if (!preparePrivateImage(path, &reason)) {
        discardPrivateImage();
        printMessage(Failure, tr("Upgrade not started, %1: %2").arg(reason, path));
        consoleLog(3, "Upgrade", "Upgrade not started: %s", reason.toLocal8Bit().constData());
        return;
    }
    link.imageFile.setFileName(m_privateImage->fileName());
    if (!link.imageFile.open(QIODevice::ReadOnly)) {
        reason = link.imageFile.errorString();
        discardPrivateImage();
        printMessage(Failure, tr("Upgrade not started, the image cannot be opened: %1").arg(reason));
        return;
    }

    link.encryptType = 0;
    const uint32_t size = link.imageSize();
    ui.progressBar->setRange(0, static_cast<int>(size / SerialCommunication::kChunkSize));
    emit SignUpdateProgressBar(0);
    link.computeImageMd5();

    printMessage(Info, tr("Device[id: 0x%1] start update ,file size is %2 bytes")
                           .arg(link.receiverId, 2, 16, QLatin1Char('0'))
                           .arg(size));
    consoleLog(5, "Encrypt", "EncryptType:%d", link.encryptType);
    consoleLog(4, "Upgrade", "Upgrade ready!");

    link.chunkIndex = 0;
    m_upgradePhase = UpgradePhase::Requested;
    link.sendUpgradeRequest(port);
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::restartUpgrade()
{
    if (!isUpgrading() || m_privateImage == nullptr)
        return;
    SerialCommunication &link = m_serialCommunication;
    // In the Ending state the image is closed already; the private copy is still there, so the
    // transfer starts over from the very same bytes.
    if (!link.imageFile.isOpen() && !link.imageFile.open(QIODevice::ReadOnly))
        return;
    link.chunkIndex = 0;
    m_upgradePhase = UpgradePhase::Requested;
    emit SignUpdateProgressBar(0);
    link.sendUpgradeRequest(m_serialManager->GetPort());
    updateTrafficLabels();
}

bool ZodavAzuvidEvudiduvo::expectAcknowledgement(UpgradePhase phase, const char *what)
{
    if (m_upgradePhase == phase)
        return true;
    consoleLog(3, "Upgrade", "Acknowledgement of %s ignored: not awaited now.", what);
    return false;
}

void ZodavAzuvidEvudiduvo::onUpgradeRequestReply(const uint8_t *payload)
{
    if (!expectAcknowledgement(UpgradePhase::Requested, "an upgrade request"))
        return;
    SerialCommunication &link = m_serialCommunication;
    if (link.onUpgradeRequestAck(payload)) {
        printMessage(Info, tr("Send data..."));
        consoleLog(1, "Upgrade", "Request of upgrade is success !");
        m_upgradePhase = UpgradePhase::Sending;
        link.sendUpgradeData(m_serialManager->GetPort(), UPGRADE_DATA);
    } else {
        const QString text = tr("Request of upgrade is fialed ! Ack recode shows false.");
        printMessage(Failure, text);
        consoleLog(3, "Upgrade", "%s", text.toLocal8Bit().constData());
        m_upgradePhase = UpgradePhase::Stalled;
    }
}

void ZodavAzuvidEvudiduvo::onUpgradeDataReply(const uint8_t *payload)
{
    if (!expectAcknowledgement(UpgradePhase::Sending, "upgrade data"))
        return;
    SerialCommunication &link = m_serialCommunication;
    if (link.onUpgradeDataAck(payload))
        emit SignUpdateProgressBar(static_cast<int>(link.chunkIndex));
    else
        printMessage(Failure, tr("Ack of data sending show fialed !"));

    if (link.isImageSent()) {
        m_upgradePhase = UpgradePhase::Ending;
        link.sendUpgradeEnd(m_serialManager->GetPort(), UPGRADE_END);
    } else {
        link.sendUpgradeData(m_serialManager->GetPort(), UPGRADE_DATA);
    }
}

void ZodavAzuvidEvudiduvo::onUpgradeEndReply(const uint8_t *payload)
{
    if (!expectAcknowledgement(UpgradePhase::Ending, "an upgrade end"))
        return;
    SerialCommunication &link = m_serialCommunication;
    m_upgradePhase = UpgradePhase::Idle;
    link.chunkIndex = 0;
    printMessage(Info, tr("Request upgrade end..."));
    if (link.onUpgradeEndAck(payload)) {
        printMessage(Ok, tr("Updatemotor Success!"));
        consoleLog(1, "Upgrade", "UpdateMotor Completed, All Success");
    } else {
        printMessage(Failure, tr("Updatemotor Failed!"));
        consoleLog(3, "Upgrade", "UpdateMotor Completed, End Failed");
    }
    discardPrivateImage();
}
