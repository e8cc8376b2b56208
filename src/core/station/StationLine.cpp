#include "station/StationLine.h"

#include <QTimer>

#include "files/PathText.h"
#include "firmware/PrivateImage.h"
#include "protocol/DeviceType.h"
#include "protocol/ReplyText.h"
#include "station/StationImages.h"

namespace {

FlashRecord::Result recordResult(UpgradeDriver::Result result)
{
    switch (result) {
    case UpgradeDriver::Result::Succeeded:
        return FlashRecord::Result::Ok;
    case UpgradeDriver::Result::Refused:
        return FlashRecord::Result::Refused;
    case UpgradeDriver::Result::NoAnswer:
        return FlashRecord::Result::NoAnswer;
    case UpgradeDriver::Result::Aborted:
        return FlashRecord::Result::Interrupted;
    case UpgradeDriver::Result::PortLost:
    case UpgradeDriver::Result::None:
        break;
    }
    return FlashRecord::Result::PortLost;
}

QString secondsText(int milliseconds)
{
    return QStringLiteral("%1 s").arg(milliseconds / 1000.0, 0, 'g', 4);
}

} // namespace

StationLine::StationLine(const QString &port, const StationImages &images, const Settings &settings,
                         QObject *parent)
    : QObject(parent), m_settings(settings), m_port(port), m_images(images)
{
    // Before the driver and the survey take the channel: the line knows of a loss before either
    // ends what it cut, and so waits for the port instead of giving up on it.
    connect(&m_channel, &ReceiveChannel::portLost, this, &StationLine::onPortLost);
    connect(&m_portWatch, &PortReturnWatch::returned, this, &StationLine::onPortReturned);
    connect(&m_portWatch, &PortReturnWatch::gaveUp, this, &StationLine::onPortGone);
    if (settings.holderRole)
        m_manager.setHolder(*settings.holderRole, settings.holderProgram);
    // Queued: a failed open closes the manager's line, which must not happen inside its signal.
    connect(&m_manager, &SerialManager::openFinished, this, &StationLine::onOpened, Qt::QueuedConnection);

    m_driver.setReplyTimeout(settings.replyTimeoutMs);
    m_driver.setMaxResends(settings.maxResends);
    m_driver.setPortReturnTimeout(settings.portWaitMs);
    m_driver.setChannel(&m_channel);
    m_survey.setChannel(&m_channel);
    // Only motor controllers count: another device (a main controller) may answer under the ID
    // of one.
    m_survey.setSenderType(MOTOR_DRIVER);
    connect(&m_driver, &UpgradeDriver::progress, this,
            [this](quint32, quint32, quint64 bytes, quint64 imageBytes) {
                if (m_upgrading)
                    emit progress(static_cast<int>(*m_upgrading), bytes, imageBytes);
            });
    // The start is told once the engine has the image open, never for a start that fails.
    connect(&m_driver, &UpgradeDriver::starting, this, [this]() {
        if (m_upgrading)
            emit upgradeStarted(static_cast<int>(*m_upgrading));
    });
    connect(&m_driver, &UpgradeDriver::finished, this, &StationLine::onUpgradeFinished);
    connect(&m_survey, &VersionSurvey::finished, this, [this]() {
        if (m_verifying)
            onVersionAfter();
        else
            surveyFinished();
    });
}

StationLine::~StationLine()
{
    // Closing on purpose is no loss.
    m_channel.setPort(nullptr);
}

void StationLine::openPort()
{
    m_opening = true;
    if (m_manager.OpenPort(m_port)) {
        onOpened(true);
        return;
    }
    // A network line connects meanwhile: openFinished brings the outcome.
    if (m_manager.isOpening())
        return;
    // After the caller returns, as every other outcome comes.
    QTimer::singleShot(0, this, [this]() { onOpened(false); });
}

void StationLine::stopOpening()
{
    if (!m_opening)
        return;
    m_opening = false;
    m_manager.StopOpening();
}

void StationLine::onOpened(bool opened)
{
    if (!m_opening)
        return;
    m_opening = false;
    // The outcome comes queued: a connection may have been lost again meanwhile.
    if (!opened || !m_manager.isOpen()) {
        m_openFailure = opened ? PortOpenFailure::Other : m_manager.openFailure();
        m_claimHolder = opened ? std::nullopt : m_manager.claimHolder();
        QString reason = opened ? m_manager.lossReason() : m_manager.lastError();
        if (reason.isEmpty())
            reason = QStringLiteral("unknown error");
        m_manager.ClosePort();
        m_openProblem = QStringLiteral("cannot open port %1: %2").arg(PathText::shown(m_port), reason);
        m_endProblem = m_openProblem;
        portFailed();
        return;
    }
    m_channel.setPort(m_manager.GetPort());
    portOpened();
}

bool StationLine::startUpgrade(std::size_t index)
{
    FlashRecord &record = m_records[index];
    if (m_loadedImage != record.imagePath) {
        QString reason;
        std::unique_ptr<PrivateImage> copy = m_images.copyFor(record.imagePath, &reason);
        if (copy == nullptr || !m_driver.setImage(std::move(copy), &reason)) {
            // Nothing was sent; the next controller may have another image.
            record.result = FlashRecord::Result::ImageError;
            record.reason = QStringLiteral("the image cannot be prepared: %1").arg(reason);
            m_loadedImage.clear();
            return false;
        }
        m_loadedImage = record.imagePath;
    }
    record.start = QDateTime::currentDateTimeUtc();
    record.chunks = m_driver.chunkCount();
    m_upgradeClock.start();
    m_upgrading = index;
    if (m_driver.start(record.id))
        return true;
    m_upgrading.reset();
    // The port was open a moment ago; what else can keep a transfer from starting is its copy.
    const bool open = m_channel.isOpen();
    record.result = open ? FlashRecord::Result::ImageError : FlashRecord::Result::PortLost;
    record.reason = open ? QStringLiteral("the private copy of the image cannot be read")
                         : QStringLiteral("the port %1 is not open").arg(PathText::shown(m_port));
    return false;
}

void StationLine::onUpgradeFinished()
{
    if (!m_upgrading)
        return;
    const std::size_t index = *m_upgrading;
    m_upgrading.reset();
    FlashRecord &record = m_records[index];
    record.seconds = static_cast<double>(m_upgradeClock.nsecsElapsed()) / 1e9;
    record.result = recordResult(m_driver.result());
    // Aborted from outside is a stop; the driver also aborts when its copy cannot be read again.
    if (record.result == FlashRecord::Result::Interrupted && !isStopped())
        record.result = FlashRecord::Result::ImageError;
    record.reason = m_driver.reason();
    record.bytes = record.ok() ? m_driver.imageSize() : m_driver.bytesAcknowledged();
    record.chunk = m_driver.chunksAcknowledged();
    record.resends = m_driver.resendCount();
    record.refusals = m_driver.refusalCount();
    record.restarts = m_driver.restartCount();
    // Not from inside the driver's signal: what comes next starts from the event loop.
    QTimer::singleShot(0, this, [this, index]() { upgradeEnded(index); });
}

void StationLine::abortUpgrade()
{
    if (!m_upgrading)
        return;
    m_driver.abort(QStringLiteral("%1 during %2 (%3 of %4 chunks accepted)")
                       .arg(m_stopReason, m_driver.frameName())
                       .arg(m_driver.chunksAcknowledged())
                       .arg(m_driver.chunkCount()));
}

void StationLine::markCurrent(std::size_t index)
{
    FlashRecord &record = m_records[index];
    record.result = FlashRecord::Result::Current;
    record.reason =
        QStringLiteral("runs %1 already; not flashed").arg(FlashRecord::versionText(record.appBefore));
}

void StationLine::verifyAfter(std::size_t index)
{
    m_verifying = index;
    askVersionAfter();
}

void StationLine::askVersionAfter()
{
    if (!isStopped()) {
        if (awaitPort())
            return;
        if (m_survey.start(m_settings.versionWaitMs, {m_records[*m_verifying].id}, kVersionRepeatMs))
            return;
    }
    endVerify();
}

void StationLine::onVersionAfter()
{
    if (m_survey.portLost() && awaitPort())
        return;
    FlashRecord &record = m_records[*m_verifying];
    // Only the controller that was flashed: another one under its ID tells nothing of it.
    const auto answer = m_survey.answers().find(record.id);
    if (answer != m_survey.answers().end() && (!record.cpuId || answer->second.cpuId == *record.cpuId))
        record.appAfter = answer->second.appVersion;
    endVerify();
}

void StationLine::endVerify()
{
    const std::size_t index = *m_verifying;
    m_verifying.reset();
    checkVersionAfter(index);
    QTimer::singleShot(0, this, [this, index]() { versionChecked(index); });
}

void StationLine::checkVersionAfter(std::size_t index)
{
    if (!m_settings.expectedApp)
        return;
    FlashRecord &record = m_records[index];
    const QString expected = ReplyText::versionText(*m_settings.expectedApp);
    if (!record.appAfter && isStopped()) {
        record.result = FlashRecord::Result::Interrupted;
        record.reason = QStringLiteral("%1 after its image was accepted, before it reported its version "
                                       "(expected %2)")
                            .arg(m_stopReason, expected);
    } else if (!record.appAfter && !m_channel.isOpen()) {
        record.result = FlashRecord::Result::PortLost;
        record.reason = QStringLiteral("the port was lost after its image was accepted, before it reported "
                                       "its version (expected %1)")
                            .arg(expected);
    } else if (!record.appAfter) {
        record.result = FlashRecord::Result::WrongVersion;
        record.reason = QStringLiteral("no version reported within %1 after its upgrade (expected %2)")
                            .arg(secondsText(m_settings.versionWaitMs), expected);
    } else if (*record.appAfter != *m_settings.expectedApp) {
        record.result = FlashRecord::Result::WrongVersion;
        record.reason = QStringLiteral("reports version %1 after its upgrade, expected %2")
                            .arg(ReplyText::versionText(*record.appAfter), expected);
    }
}

QString StationLine::portLostText() const
{
    const QString lost = QStringLiteral("the port %1 was lost").arg(PathText::shown(m_port));
    return m_portGone.isEmpty() ? lost : lost + QStringLiteral(" ") + m_portGone;
}

void StationLine::finish()
{
    if (m_finished || m_finishing)
        return;
    m_finishing = true;
    m_portWatch.stop();
    m_channel.setPort(nullptr);
    // Not from inside one of the line's own signals (the answer that ended its last request): the
    // port closes, and its connection with it is deleted, from the event loop.
    QTimer::singleShot(0, this, [this]() {
        m_manager.ClosePort();
        m_finished = true;
        emit finished();
    });
}

void StationLine::setStopReason(const QString &reason)
{
    m_stopReason = reason.isEmpty() ? QStringLiteral("stopped") : reason;
    m_portWatch.stop();
    // Stopped while waiting for the port: the line goes on to its end at once.
    if (m_awaitingPort)
        QTimer::singleShot(0, this, [this]() { onPortGone(QString()); });
}

void StationLine::onPortLost()
{
    if (m_finished || isStopped())
        return;
    const int waitMs = m_portGone.isEmpty() ? m_settings.portWaitMs : 0;
    emit portLost(waitMs);
    if (waitMs > 0)
        m_portWatch.start(waitMs);
}

bool StationLine::awaitPort()
{
    if (m_channel.isOpen() || !m_portWatch.isWaiting() || isStopped())
        return false;
    m_awaitingPort = true;
    return true;
}

void StationLine::onPortReturned()
{
    emit portReturned();
    if (m_upgrading) {
        // The driver waits for it; the transfer starts over from chunk 0 with a new request.
        m_driver.restart();
        if (m_driver.isRunning())
            emit upgradeRestarted(static_cast<int>(*m_upgrading));
    } else if (m_awaitingPort) {
        onPortBack();
    }
}

void StationLine::onPortGone(const QString &reason)
{
    if (!reason.isEmpty())
        m_portGone = QStringLiteral("and did not come back within %1 (%2)")
                         .arg(secondsText(m_settings.portWaitMs), reason);
    // An upgrade in progress ends by the driver's own deadline, the same as this one.
    if (m_awaitingPort)
        onPortBack();
}

// The wait for the port is over: it is back, or will not come back.
void StationLine::onPortBack()
{
    m_awaitingPort = false;
    if (!m_verifying) {
        resumeAfterPort();
    } else if (m_channel.isOpen() && !isStopped()) {
        // The controller is asked again: a request the loss cut tells nothing.
        askVersionAfter();
    } else {
        endVerify();
    }
}
