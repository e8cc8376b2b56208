#include "firmware/UpgradeDriver.h"

#include <algorithm>
#include <limits>

#include <QIODevice>

#include "firmware/PrivateImage.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/RequestTarget.h"
#include "protocol/SerialCommunication.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/ImageChunk.h"

UpgradeDriver::UpgradeDriver(QObject *parent) : LineOperation(parent)
{
    setUp();
}

UpgradeDriver::UpgradeDriver(SerialCommunication &sender, QObject *parent) : LineOperation(sender, parent)
{
    setUp();
}

void UpgradeDriver::setUp()
{
    m_replyTimer.setSingleShot(true);
    // Short deadlines (tests, fast lines) must not be rounded up by a coarse timer.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, &UpgradeDriver::onReplyTimeout);
    m_returnTimer.setSingleShot(true);
    connect(&m_returnTimer, &QTimer::timeout, this, &UpgradeDriver::onPortReturnTimeout);

    dispatcher().setHandler(
        UPGRADE_REQUEST, [this](const ReceivedFrame &frame) { onAck(frame, &UpgradeDriver::onRequestAck); });
    dispatcher().setHandler(UPGRADE_DATA,
                            [this](const ReceivedFrame &frame) { onAck(frame, &UpgradeDriver::onDataAck); });
    dispatcher().setHandler(UPGRADE_END,
                            [this](const ReceivedFrame &frame) { onAck(frame, &UpgradeDriver::onEndAck); });
}

UpgradeDriver::~UpgradeDriver()
{
    // Quietly: whoever destroys a running driver is not waiting for its outcome any more.
    detachChannel();
    endTransfer();
}

void UpgradeDriver::setReplyTimeout(int milliseconds)
{
    m_replyTimeoutMs = std::max(1, milliseconds);
}

void UpgradeDriver::setMaxResends(int count)
{
    m_maxResends = std::max(0, count);
}

void UpgradeDriver::setPortReturnTimeout(int milliseconds)
{
    m_portReturnTimeoutMs = std::max(0, milliseconds);
}

bool UpgradeDriver::setImage(std::unique_ptr<PrivateImage> image, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (isRunning())
        return fail(QStringLiteral("an upgrade is running"));
    if (image == nullptr)
        return fail(QStringLiteral("no image"));
    if (static_cast<quint64>(image->size()) > std::numeric_limits<quint32>::max())
        return fail(QStringLiteral("the image is larger than 4 GiB"));
    releaseImage();
    m_imageSize = static_cast<quint32>(image->size());
    m_image = std::move(image);
    return true;
}

bool UpgradeDriver::setImage(const QByteArray &image, QString *error)
{
    auto copy = std::make_unique<PrivateImage>();
    QString reason;
    if (!copy->create(&reason) || !copy->write(image, &reason)) {
        if (error != nullptr)
            *error = QStringLiteral("cannot keep a private copy of the image: %1").arg(reason);
        return false;
    }
    return setImage(std::move(copy), error);
}

void UpgradeDriver::releaseImage()
{
    if (isRunning())
        return;
    if (sender().imageFile.isOpen())
        sender().imageFile.close();
    m_image.reset();
    m_imageSize = 0;
}

quint32 UpgradeDriver::chunkCount() const
{
    return ImageChunk::chunkCount(m_imageSize);
}

quint64 UpgradeDriver::bytesAcknowledged() const
{
    return std::min<quint64>(ImageChunk::offsetOf(m_acknowledged), m_imageSize);
}

std::array<uint8_t, 16> UpgradeDriver::imageMd5() const
{
    return sender().imageMd5;
}

bool UpgradeDriver::start(uint8_t receiverId)
{
    if (isRunning() || m_image == nullptr || !isPortOpen())
        return false;
    if (!m_image->openInto(sender().imageFile))
        return false;
    m_receiverId = receiverId;
    sender().encryptType = 0;
    sender().chunkIndex = 0;
    sender().computeImageMd5();

    m_result = Result::None;
    m_reason.clear();
    m_lastStep = Step::None;
    m_acknowledged = 0;
    m_resends = 0;
    m_restarts = 0;
    m_totalRefusals = 0;
    emit starting(m_receiverId, m_imageSize, chunkCount());
    consoleLog(5, "Encrypt", "EncryptType:%d", sender().encryptType);
    consoleLog(4, "Upgrade", "Upgrade ready!");
    sendFirst(Step::Request);
    return true;
}

void UpgradeDriver::restart()
{
    if (!isRunning())
        return;
    m_returnTimer.stop();
    // After the end frame the image file is closed; the private copy is still there, so the
    // transfer starts over from the very same bytes.
    if (!sender().imageFile.isOpen() && !m_image->openInto(sender().imageFile)) {
        finish(Result::Aborted, QStringLiteral("the private copy of the image cannot be read again"));
        return;
    }
    sender().chunkIndex = 0;
    m_acknowledged = 0;
    ++m_restarts;
    consoleLog(4, "Upgrade", "Upgrade of device 0x%02x starts over from chunk 0", m_receiverId);
    sendFirst(Step::Request);
}

void UpgradeDriver::abort(const QString &reason)
{
    if (isRunning())
        finish(Result::Aborted, reason);
}

void UpgradeDriver::cancel()
{
    if (!isRunning())
        return;
    m_lastStep = m_step;
    m_result = Result::Aborted;
    m_reason = QStringLiteral("replaced by a new start");
    endTransfer();
}

void UpgradeDriver::onAck(const ReceivedFrame &frame, void (UpgradeDriver::*handler)(const uint8_t *))
{
    if (isRunning() && !RequestTarget::controller(m_receiverId).mayAnswer(frame)) {
        consoleLog(4, "Upgrade",
                   "Acknowledgement 0x%04X of device 0x%02x ignored: device 0x%02x is being upgraded.",
                   frame.command(), frame.senderId(), m_receiverId);
        return;
    }
    (this->*handler)(frame.payload());
}

bool UpgradeDriver::awaits(Step step, const char *what) const
{
    if (m_step == step && m_unanswered > 0)
        return true;
    // Pressing Upgrade during a transfer makes one of these in normal use.
    consoleLog(4, "Upgrade", "Acknowledgement of %s ignored: not awaited now.", what);
    return false;
}

void UpgradeDriver::onRequestAck(const uint8_t *payload)
{
    if (!awaits(Step::Request, "an upgrade request"))
        return;
    --m_unanswered;
    // The first answer decides. A second answer to a repeated request, if it comes, carries the
    // request's command and is dropped once the chunks are under way.
    if (sender().onUpgradeRequestAck(payload)) {
        consoleLog(1, "Upgrade", "Request of upgrade is success !");
        emit requestAccepted();
        if (isRunning())
            sendFirst(Step::Data);
        return;
    }
    consoleLog(3, "Upgrade", "Request of upgrade is fialed ! Ack recode shows false.");
    finish(Result::Refused, QStringLiteral("request refused (recode %1)").arg(static_cast<uint>(payload[0])));
}

void UpgradeDriver::onDataAck(const uint8_t *payload)
{
    if (m_step == Step::Data && m_accepted && m_unanswered > 0) {
        // The answer to an extra send of a chunk accepted already: nothing more to learn.
        if (--m_unanswered == 0)
            advanceFromChunk();
        return;
    }
    if (!awaits(Step::Data, "upgrade data"))
        return;
    --m_unanswered;
    if (sender().onUpgradeDataAck(payload)) {
        m_accepted = true;
        m_acknowledged = sender().chunkIndex;
        emit progress(m_acknowledged, chunkCount(), bytesAcknowledged(), m_imageSize);
        if (!isRunning())
            return;
        // While other sends of this chunk are unanswered, their answers could still come and
        // would look like the next chunk's; the end frame has a command of its own.
        if (m_unanswered == 0 || sender().isImageSent())
            advanceFromChunk();
        return;
    }
    ++m_refusals;
    ++m_totalRefusals;
    m_refusedSinceSend = true;
    emit chunkRefused(sender().chunkIndex);
    if (isRunning() && m_unanswered == 0)
        retryOrFail(true);
}

void UpgradeDriver::onEndAck(const uint8_t *payload)
{
    if (!awaits(Step::End, "an upgrade end"))
        return;
    --m_unanswered;
    if (sender().onUpgradeEndAck(payload)) {
        consoleLog(1, "Upgrade", "UpdateMotor Completed, All Success");
        finish(Result::Succeeded, QString());
        return;
    }
    consoleLog(3, "Upgrade", "UpdateMotor Completed, End Failed");
    QString reason = QStringLiteral("end refused (recode %1)").arg(static_cast<uint>(payload[0]));
    // A device that took the image and whose answer was lost may refuse the repeated end frame,
    // having closed the transfer already: the outcome is then unknown, not known bad.
    if (m_sends > 1)
        reason += QStringLiteral(" after the end frame was sent again; the device may have taken the image "
                                 "before its first answer was lost");
    finish(Result::Refused, reason);
}

void UpgradeDriver::onReplyTimeout()
{
    if (!isRunning())
        return;
    if (m_step == Step::Data && m_accepted) {
        // The other sends of the accepted chunk stay unanswered: their answers are lost.
        advanceFromChunk();
        return;
    }
    consoleLog(2, "Upgrade", "No answer to %s within %d ms", frameName().toLocal8Bit().constData(),
               m_replyTimeoutMs);
    // Sends still unanswered are lost. When the answer that did come since the last send was a
    // refusal, that is the reason this frame is not through, not the lost answers.
    retryOrFail(m_refusedSinceSend);
}

void UpgradeDriver::onPortLost()
{
    if (!isRunning() || isWaitingForPort())
        return;
    // Nothing sent now could arrive, and no answer can come: the deadlines stop until the port
    // returns, which starts the transfer over.
    m_replyTimer.stop();
    m_unanswered = 0;
    if (m_portReturnTimeoutMs == 0) {
        finish(Result::PortLost, QStringLiteral("the port was lost during %1").arg(frameName()));
        return;
    }
    consoleLog(2, "Upgrade", "The port was lost during %s; waiting %d ms for it to return",
               frameName().toLocal8Bit().constData(), m_portReturnTimeoutMs);
    m_returnTimer.start(m_portReturnTimeoutMs);
}

void UpgradeDriver::onPortReturnTimeout()
{
    if (isRunning())
        finish(Result::PortLost, QStringLiteral("the port was lost during %1 and did not return within %2 s")
                                     .arg(frameName())
                                     .arg(m_portReturnTimeoutMs / 1000.0, 0, 'g', 3));
}

void UpgradeDriver::sendFirst(Step step)
{
    m_step = step;
    m_sends = 0;
    m_unanswered = 0;
    m_refusals = 0;
    m_accepted = false;
    sendCurrent();
}

void UpgradeDriver::sendAgain()
{
    ++m_resends;
    consoleLog(2, "Upgrade", "Sending %s again (%d of %d)", frameName().toLocal8Bit().constData(), m_sends,
               m_maxResends);
    sendCurrent();
}

void UpgradeDriver::sendCurrent()
{
    ++m_sends;
    ++m_unanswered;
    m_refusedSinceSend = false;
    // The deadline counts from the send, so the time a slow line takes is part of it.
    m_replyTimer.start(m_replyTimeoutMs);
    QIODevice *port = LineOperation::port();
    // The sender's receiver ID belongs to the front door; this transfer's frames go to the device
    // it started with.
    const uint8_t frontDoorId = sender().receiverId;
    sender().receiverId = m_receiverId;
    switch (m_step) {
    case Step::Request:
        sender().sendUpgradeRequest(port);
        break;
    case Step::Data:
        emit chunkSent(sender().chunkIndex);
        sender().sendUpgradeData(port, UPGRADE_DATA);
        break;
    case Step::End:
        sender().sendUpgradeEnd(port, UPGRADE_END);
        break;
    case Step::None:
        break;
    }
    sender().receiverId = frontDoorId;
}

void UpgradeDriver::advanceFromChunk()
{
    sendFirst(sender().isImageSent() ? Step::End : Step::Data);
}

void UpgradeDriver::retryOrFail(bool refused)
{
    if (m_sends <= m_maxResends) {
        sendAgain();
        return;
    }
    if (refused) {
        const QString times =
            m_refusals == 1 ? QStringLiteral("once") : QStringLiteral("%1 times").arg(m_refusals);
        finish(Result::Refused, QStringLiteral("chunk %1 refused %2").arg(sender().chunkIndex).arg(times));
        return;
    }
    finish(Result::NoAnswer,
           QStringLiteral("no answer to %1 after %2 resends").arg(frameName()).arg(m_sends - 1));
}

QString UpgradeDriver::frameName() const
{
    switch (step()) {
    case Step::Request:
        return QStringLiteral("the upgrade request");
    case Step::Data:
        // The chunk outstanding follows the ones accepted (the sender's index is reset at the end).
        return QStringLiteral("chunk %1").arg(m_acknowledged);
    case Step::End:
        return QStringLiteral("the end frame");
    case Step::None:
        break;
    }
    return QString();
}

void UpgradeDriver::endTransfer()
{
    m_replyTimer.stop();
    m_returnTimer.stop();
    m_step = Step::None;
    m_unanswered = 0;
    sender().chunkIndex = 0;
    if (sender().imageFile.isOpen())
        sender().imageFile.close();
}

void UpgradeDriver::finish(Result result, const QString &reason)
{
    m_lastStep = m_step;
    m_result = result;
    m_reason = reason;
    endTransfer();
    const bool ok = result == Result::Succeeded;
    if (!ok)
        consoleLog(3, "Upgrade", "Upgrade of device 0x%02x failed: %s", m_receiverId,
                   reason.toLocal8Bit().constData());
    // Last: a receiver may start the next transfer from here.
    emit finished(ok, reason);
}
