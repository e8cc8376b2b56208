#include "firmware/UpgradeDriver.h"

#include <algorithm>
#include <limits>

#include <QIODevice>

#include "firmware/PrivateImage.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/payloads/Acknowledgement.h"

UpgradeDriver::UpgradeDriver(QObject *parent) : QObject(parent)
{
    m_replyTimer.setSingleShot(true);
    // Short deadlines (tests, fast lines) must not be rounded up by a coarse timer.
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, &UpgradeDriver::onReplyTimeout);

    m_dispatcher.setHandler(UPGRADE_REQUEST,
                            [this](const ReceivedFrame &frame) { onRequestAck(frame.payload()); });
    m_dispatcher.setHandler(UPGRADE_DATA, [this](const ReceivedFrame &frame) { onDataAck(frame.payload()); });
    m_dispatcher.setHandler(UPGRADE_END, [this](const ReceivedFrame &frame) { onEndAck(frame.payload()); });
    m_sink = [this](const ReceivedFrame &frame) { onFrame(frame); };
}

UpgradeDriver::~UpgradeDriver()
{
    // Quietly: whoever destroys a running driver is not waiting for its outcome any more.
    m_replyTimer.stop();
    disconnect(m_readConnection);
    disconnect(m_closeConnection);
    if (m_comm.imageFile.isOpen())
        m_comm.imageFile.close();
}

void UpgradeDriver::setReplyTimeout(int milliseconds)
{
    m_replyTimeoutMs = std::max(1, milliseconds);
}

void UpgradeDriver::setMaxResends(int count)
{
    m_maxResends = std::max(0, count);
}

bool UpgradeDriver::setImage(const QByteArray &image, QString *error)
{
    const auto fail = [error](const QString &reason) {
        if (error != nullptr)
            *error = reason;
        return false;
    };
    if (isRunning())
        return fail(QStringLiteral("an upgrade is running"));
    if (static_cast<quint64>(image.size()) > std::numeric_limits<quint32>::max())
        return fail(QStringLiteral("the image is larger than 4 GiB"));

    auto copy = std::make_unique<PrivateImage>();
    QString reason;
    if (!copy->create(&reason) || !copy->write(image, &reason))
        return fail(QStringLiteral("cannot keep a private copy of the image: %1").arg(reason));

    if (m_comm.imageFile.isOpen())
        m_comm.imageFile.close();
    m_image = std::move(copy);
    m_imageSize = static_cast<quint32>(image.size());
    return true;
}

quint32 UpgradeDriver::chunkCount() const
{
    const quint64 chunks = (static_cast<quint64>(m_imageSize) + SerialCommunication::kChunkSize - 1) /
                           SerialCommunication::kChunkSize;
    return static_cast<quint32>(std::max<quint64>(chunks, 1));
}

quint32 UpgradeDriver::chunksAcknowledged() const
{
    return m_comm.chunkIndex;
}

quint64 UpgradeDriver::bytesAcknowledged() const
{
    return std::min<quint64>(static_cast<quint64>(m_comm.chunkIndex) * SerialCommunication::kChunkSize,
                             m_imageSize);
}

bool UpgradeDriver::start(QIODevice *port, uint8_t receiverId)
{
    if (isRunning() || m_image == nullptr || port == nullptr || !port->isOpen())
        return false;

    if (!m_image->openInto(m_comm.imageFile))
        return false;
    m_comm.receiverId = receiverId;
    m_comm.encryptType = 0;
    m_comm.chunkIndex = 0;
    m_comm.computeImageMd5();

    // Whatever is still on the line belongs to earlier exchanges.
    m_receive.clear();
    if (port->bytesAvailable() > 0)
        port->readAll();
    m_port = port;
    m_readConnection = connect(port, &QIODevice::readyRead, this, &UpgradeDriver::onReadyRead);
    m_closeConnection = connect(port, &QIODevice::aboutToClose, this,
                                [this] { abort(QStringLiteral("the port was closed")); });

    m_result = Result::None;
    m_reason.clear();
    m_resends = 0;
    m_totalRefusals = 0;
    consoleLog(5, "Encrypt", "EncryptType:%d", m_comm.encryptType);
    consoleLog(4, "Upgrade", "Upgrade ready!");
    sendFirst(Stage::Request);
    return true;
}

void UpgradeDriver::abort(const QString &reason)
{
    if (isRunning())
        finish(Result::Aborted, reason);
}

void UpgradeDriver::onReadyRead()
{
    if (m_port == nullptr)
        return;
    // Into a fixed block, so that a busy transfer does not allocate per read.
    for (;;) {
        const qint64 count = m_port->read(m_readBlock, sizeof m_readBlock);
        if (count <= 0)
            break;
        m_receive.append(reinterpret_cast<const uint8_t *>(m_readBlock), static_cast<std::size_t>(count));
    }
    m_receive.pass(m_sink);
}

void UpgradeDriver::onFrame(const ReceivedFrame &frame)
{
    // Other devices on the line (and answers left over from a finished transfer) do not count.
    if (!isRunning() || frame.senderId() != m_comm.receiverId)
        return;
    m_dispatcher.dispatch(frame);
}

void UpgradeDriver::onRequestAck(const uint8_t *payload)
{
    if (m_stage != Stage::Request || m_unanswered == 0)
        return;
    --m_unanswered;
    // The first answer decides. A second answer to a repeated request, if it comes, carries the
    // request's command and is ignored once the chunks are under way.
    if (m_comm.onUpgradeRequestAck(payload)) {
        consoleLog(1, "Upgrade", "Request of upgrade is success !");
        sendFirst(Stage::Data);
        return;
    }
    consoleLog(3, "Upgrade", "Request of upgrade is fialed ! Ack recode shows false.");
    finish(Result::Refused, QStringLiteral("request refused (recode %1)").arg(static_cast<uint>(payload[0])));
}

void UpgradeDriver::onDataAck(const uint8_t *payload)
{
    if (m_stage != Stage::Data || m_unanswered == 0)
        return;
    --m_unanswered;
    if (m_accepted) {
        // The answer to an extra send of a chunk already accepted: nothing more to learn.
        if (m_unanswered == 0)
            advanceFromChunk();
        return;
    }
    const bool accepted = m_comm.onUpgradeDataAck(payload);
    if (accepted) {
        m_accepted = true;
        emit progress(m_comm.chunkIndex, chunkCount(), bytesAcknowledged(), m_imageSize);
        // While other sends of this chunk are unanswered, their answers could still come and
        // would look like the next chunk's; the end frame has a command of its own.
        if (m_unanswered == 0 || m_comm.isImageSent())
            advanceFromChunk();
        return;
    }
    ++m_refusals;
    ++m_totalRefusals;
    m_refusedSinceSend = true;
    if (m_unanswered == 0)
        retryOrFail(true);
}

void UpgradeDriver::onEndAck(const uint8_t *payload)
{
    if (m_stage != Stage::End || m_unanswered == 0)
        return;
    --m_unanswered;
    if (m_comm.onUpgradeEndAck(payload)) {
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
    if (m_stage == Stage::Data && m_accepted) {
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

void UpgradeDriver::sendFirst(Stage stage)
{
    m_stage = stage;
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
    switch (m_stage) {
    case Stage::Request:
        m_comm.sendUpgradeRequest(m_port.data());
        break;
    case Stage::Data:
        m_comm.sendUpgradeData(m_port.data(), UPGRADE_DATA);
        break;
    case Stage::End:
        m_comm.sendUpgradeEnd(m_port.data(), UPGRADE_END);
        break;
    case Stage::Idle:
        break;
    }
}

void UpgradeDriver::advanceFromChunk()
{
    sendFirst(m_comm.isImageSent() ? Stage::End : Stage::Data);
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
        finish(Result::Refused, QStringLiteral("chunk %1 refused %2").arg(m_comm.chunkIndex).arg(times));
        return;
    }
    finish(Result::NoAnswer,
           QStringLiteral("no answer to %1 after %2 resends").arg(frameName()).arg(m_sends - 1));
}

QString UpgradeDriver::frameName() const
{
    switch (m_stage) {
    case Stage::Request:
        return QStringLiteral("the upgrade request");
    case Stage::Data:
        return QStringLiteral("chunk %1").arg(m_comm.chunkIndex);
    case Stage::End:
        return QStringLiteral("the end frame");
    case Stage::Idle:
        break;
    }
    return QString();
}

void UpgradeDriver::finish(Result result, const QString &reason)
{
    m_replyTimer.stop();
    m_stage = Stage::Idle;
    disconnect(m_readConnection);
    disconnect(m_closeConnection);
    if (m_comm.imageFile.isOpen())
        m_comm.imageFile.close();
    m_result = result;
    m_reason = reason;
    const bool ok = result == Result::Succeeded;
    if (!ok)
        consoleLog(3, "Upgrade", "Upgrade of device 0x%02x failed: %s", m_comm.receiverId,
                   reason.toLocal8Bit().constData());
    // Last: a receiver may start the next transfer from here.
    emit finished(ok, reason);
}
