/*
 * Drives a firmware upgrade over the serial port from the main form. The operator picks a .bin or
 * .enc file. On_Update_PushButton then builds a private image from it and sends the upgrade
 * request. Each acknowledgement handler moves or keeps m_upgradePhase (Idle, Requested, Sending,
 * Ending, Stalled) and sends the next frame. expectAcknowledgement drops any reply that does not
 * match the current phase, so a late or repeated ack cannot push the transfer forward twice.
 * m_privateImage and m_serialCommunication.imageFile are shared state. discardPrivateImage clears
 * both, and it runs before each new start, after a failed start and after the end reply.
 */
#include "ui/ZodavAzuvidEvudiduvo.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "firmware/CryptographicFileMgr.h"
#include "firmware/PrivateImage.h"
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
// made when the upgrade starts and hashed from that same copy: the file the operator chose may
// change or vanish meanwhile without changing what the device gets. The copy has no name on
// disk once made, so nothing of it outlives the program.

void ZodavAzuvidEvudiduvo::On_FileBrower_PushButton()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select File"), QStringLiteral("."),
                                                      tr("Firmware (*.bin *.enc)"));
    // An empty path means the dialog was cancelled, and the line edit keeps its old text.
    if (path.isEmpty())
        return;
    ui.FilePath_LineEdit->setText(path);
    // Only existence decides the colour; whether the path is a regular, readable file is checked
    // later, when the upgrade starts.
    checkPathExists(ui.FilePath_LineEdit);
}

// QFileInfo::exists is true for directories too, so a folder path shows green here and is refused
// only by preparePrivateImage.
bool ZodavAzuvidEvudiduvo::checkPathExists(QLineEdit *editor)
{
    if (QFileInfo::exists(editor->text())) {
        editor->setStyleSheet(QStringLiteral("color:green;"));
        return true;
    }
    editor->setStyleSheet(QStringLiteral("color:red;"));
    return false;
}

// Closes the image file before releasing the copy it was opened from; each step checks or
// tolerates an empty state, so callers may call it with nothing held.
void ZodavAzuvidEvudiduvo::discardPrivateImage()
{
    if (m_serialCommunication.imageFile.isOpen())
        m_serialCommunication.imageFile.close();
    m_privateImage.reset();
}

// Builds the copy in a local image and sets m_privateImage only when every step passed; on any
// failure *reason gets a short cause and false is returned, so reason must not be null.
bool ZodavAzuvidEvudiduvo::preparePrivateImage(const QString &path, QString *reason)
{
    // The suffix alone picks the route, in any letter case: .enc is decrypted, anything else is
    // copied byte for byte.
    const bool encrypted = path.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive);
    if (!encrypted) {
        const QFileInfo info(path);
        if (!info.isFile()) {
            *reason = tr("not a file");
            return false;
        }
        // The image size must fit in uint32_t, the type imageSize() returns. An unencrypted file
        // can be refused here, before any copying.
        if (info.size() > static_cast<qint64>(UINT32_MAX)) {
            *reason = tr("the image is larger than 4 GiB");
            return false;
        }
    }

    auto image = std::make_unique<PrivateImage>();
    QString error;
    if (!image->create(&error)) {
        *reason = tr("cannot create a temporary file: %1").arg(error);
        return false;
    }
    if (encrypted) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly)) {
            *reason = tr("the image cannot be read: %1").arg(source.errorString());
            return false;
        }
        // The whole encrypted file is read into memory; decrypt hands plain data out in pieces to
        // the callback, which appends each piece to the copy and returns whether that append
        // worked.
        const QByteArray file = source.readAll();
        CryptographicFileMgr *manager = new CryptographicFileMgr();
        const bool decrypted = manager->decrypt(file, [&image, &error](const char *data, qint64 length) {
            return image->append(data, length, &error);
        });
        delete manager;
        if (!decrypted) {
            *reason = tr("the encrypted firmware file could not be decrypted");
            return false;
        }
    } else if (!image->copyFrom(path, &error)) {
        *reason = tr("the image cannot be read: %1").arg(error);
        return false;
    }
    // Repeated for every image because the decrypted size is only known at this point.
    if (image->size() > static_cast<qint64>(UINT32_MAX)) {
        *reason = tr("the image is larger than 4 GiB");
        return false;
    }
    // Ownership passes to the member only here; every early return above destroys the local image
    // instead.
    m_privateImage = std::move(image);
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
    // Nothing has been sent yet, so a failure to open the copy leaves the device untouched.
    if (!m_privateImage->openInto(link.imageFile)) {
        discardPrivateImage();
        printMessage(Failure, tr("Upgrade not started, the image cannot be opened: %1").arg(path));
        return;
    }

    link.encryptType = 0;
    const uint32_t size = link.imageSize();
    // The range counts whole chunks because the division truncates: an image two and a half chunks
    // long gives a maximum of 2.
    ui.progressBar->setRange(0, static_cast<int>(size / SerialCommunication::kChunkSize));
    emit SignUpdateProgressBar(0);
    // The hash is taken once, before the first chunk goes out, and the end frame carries it.
    link.computeImageMd5();

    printMessage(Info, tr("Device[id: 0x%1] start update ,file size is %2 bytes")
                           .arg(link.receiverId, 2, 16, QLatin1Char('0'))
                           .arg(size));
    consoleLog(5, "Encrypt", "EncryptType:%d", link.encryptType);
    consoleLog(4, "Upgrade", "Upgrade ready!");

    // The phase is set before the request goes out so that the first acknowledgement passes
    // onUpgradeRequestReply's check.
    link.chunkIndex = 0;
    m_upgradePhase = UpgradePhase::Requested;
    link.sendUpgradeRequest(port);
    updateTrafficLabels();
}

void ZodavAzuvidEvudiduvo::restartUpgrade()
{
    // Only an upgrade under way with a copy still held can restart; it begins again at chunk zero
    // with a fresh request.
    if (!isUpgrading() || m_privateImage == nullptr)
        return;
    SerialCommunication &link = m_serialCommunication;
    // In the Ending state the image is closed already; the private copy is still there, so the
    // transfer starts over from the very same bytes.
    if (!link.imageFile.isOpen() && !m_privateImage->openInto(link.imageFile))
        return;
    link.chunkIndex = 0;
    m_upgradePhase = UpgradePhase::Requested;
    emit SignUpdateProgressBar(0);
    link.sendUpgradeRequest(m_serialManager->GetPort());
    updateTrafficLabels();
}

// Gate for the three upgrade reply handlers. It returns true only when the phase matches;
// otherwise the reply is logged and dropped, so a duplicate or stray ack changes nothing.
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
        // A refused request leaves the phase at Stalled, and this handler sends nothing further.
        m_upgradePhase = UpgradePhase::Stalled;
    }
}

void ZodavAzuvidEvudiduvo::onUpgradeDataReply(const uint8_t *payload)
{
    if (!expectAcknowledgement(UpgradePhase::Sending, "upgrade data"))
        return;
    SerialCommunication &link = m_serialCommunication;
    // Progress moves only when a chunk is accepted; a refusal prints a failure but does not stop
    // the transfer, and the next data frame still goes out below.
    if (link.onUpgradeDataAck(payload))
        emit SignUpdateProgressBar(static_cast<int>(link.chunkIndex));
    else
        printMessage(Failure, tr("Ack of data sending show fialed !"));

    // The phase turns to Ending before the end frame is sent, so the end's acknowledgement meets
    // the right phase.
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
    // The upgrade ends either way: the phase and chunk index are reset before the outcome is
    // reported, and the copy is dropped last, so trying again needs a new start.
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
