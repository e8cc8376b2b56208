#include "station/FlashLine.h"

#include <QTimer>

#include "station/StationImages.h"
#include "files/PathText.h"
#include "firmware/PrivateImage.h"
#include "protocol/ReplyText.h"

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

FlashLine::FlashLine(const QString &port, std::vector<FlashRecord> records, const StationImages &images,
                     const Settings &settings, QObject *parent)
    : QObject(parent), m_port(port), m_records(std::move(records)), m_images(images), m_settings(settings)
{
    // Before the driver and the survey take the channel: the line knows of a loss before either
    // ends what it cut, and so waits for the port instead of giving up on it.
    connect(&m_channel, &ReceiveChannel::portLost, this, &FlashLine::onPortLost);
    connect(&m_portWatch, &PortReturnWatch::returned, this, &FlashLine::onPortReturned);
    connect(&m_portWatch, &PortReturnWatch::gaveUp, this, &FlashLine::onPortGone);
    // Queued: a failed open closes the manager's line, which must not happen inside its signal.
    connect(&m_manager, &SerialManager::openFinished, this, &FlashLine::onOpened, Qt::QueuedConnection);

    m_driver.setReplyTimeout(settings.replyTimeoutMs);
    m_driver.setMaxResends(settings.maxResends);
    m_driver.setPortReturnTimeout(settings.portWaitMs);
    m_driver.setChannel(&m_channel);
    m_survey.setChannel(&m_channel);
    connect(&m_driver, &UpgradeDriver::progress, this,
            [this](quint32, quint32, quint64 bytes, quint64 imageBytes) {
                emit progress(static_cast<int>(m_current), bytes, imageBytes);
            });
    // The start is told once the engine has the image open, never for a start that fails.
    connect(&m_driver, &UpgradeDriver::starting, this,
            [this]() { emit upgradeStarted(static_cast<int>(m_current)); });
    connect(&m_driver, &UpgradeDriver::finished, this, &FlashLine::onUpgradeFinished);
    connect(&m_survey, &VersionSurvey::finished, this, [this]() {
        if (m_phase == Phase::VersionsBefore)
            onVersionsBefore();
        else if (m_phase == Phase::VersionAfter)
            onVersionAfter();
    });
}

FlashLine::~FlashLine()
{
    // Closing on purpose is no loss.
    m_channel.setPort(nullptr);
}

void FlashLine::start()
{
    if (isStopped()) {
        QTimer::singleShot(0, this, &FlashLine::startNext);
        return;
    }
    m_phase = Phase::Opening;
    if (m_manager.OpenPort(m_port)) {
        onOpened(true);
        return;
    }
    // A network line connects meanwhile: openFinished brings the outcome.
    if (m_manager.isOpening())
        return;
    // After start() returns, as every other outcome comes.
    QTimer::singleShot(0, this, [this]() { onOpened(false); });
}

void FlashLine::onOpened(bool opened)
{
    if (m_phase != Phase::Opening)
        return;
    m_phase = Phase::Idle;
    // The outcome comes queued: a connection may have been lost again meanwhile.
    if (!opened || !m_manager.isOpen()) {
        m_openFailure = opened ? PortOpenFailure::Other : m_manager.openFailure();
        QString reason = opened ? m_manager.lossReason() : m_manager.lastError();
        if (reason.isEmpty())
            reason = QStringLiteral("unknown error");
        m_manager.ClosePort();
        failRest(FlashRecord::Result::PortError,
                 QStringLiteral("cannot open port %1: %2").arg(PathText::shown(m_port), reason));
        return;
    }
    m_channel.setPort(m_manager.GetPort());
    startVersionsBefore();
}

void FlashLine::stop(const QString &reason)
{
    if (m_finished || isStopped())
        return;
    m_stopReason = reason.isEmpty() ? QStringLiteral("stopped") : reason;
    m_portWatch.stop();
    // Each ends with its own signal, which leads on to startNext(), and that tries nothing more.
    if (m_phase == Phase::Upgrade) {
        const quint32 accepted = m_driver.chunksAcknowledged();
        m_driver.abort(QStringLiteral("%1 during %2 (%3 of %4 chunks accepted)")
                           .arg(m_stopReason, m_driver.frameName())
                           .arg(accepted)
                           .arg(m_driver.chunkCount()));
    } else if (m_survey.isRunning()) {
        m_survey.stop();
    } else if (m_phase == Phase::PortAway) {
        resume(m_resume);
    } else if (m_phase == Phase::Opening) {
        m_manager.StopOpening();
        m_phase = Phase::Idle;
        QTimer::singleShot(0, this, &FlashLine::startNext);
    }
}

void FlashLine::startVersionsBefore()
{
    std::set<uint8_t> ids;
    for (const FlashRecord &record : m_records)
        ids.insert(record.id);
    m_phase = Phase::VersionsBefore;
    if (!m_survey.start(m_settings.versionWaitMs, ids))
        QTimer::singleShot(0, this, &FlashLine::onVersionsBefore);
}

void FlashLine::onVersionsBefore()
{
    // Which controllers are current decides what is flashed: versions cut short are asked again.
    if (m_survey.portLost() && awaitPort(Phase::VersionsBefore))
        return;
    for (FlashRecord &record : m_records) {
        if (m_survey.hasAnswered(record.id))
            record.appBefore = m_survey.answers().at(record.id).appVersion;
    }
    startNext();
}

void FlashLine::startNext()
{
    m_phase = Phase::Idle;
    if (m_current >= m_records.size()) {
        finish();
        return;
    }
    if (isStopped()) {
        failRest(FlashRecord::Result::NotTried, QStringLiteral("not tried: %1").arg(m_stopReason));
        return;
    }
    if (awaitPort(Phase::Idle))
        return;
    if (!m_channel.isOpen()) {
        const QString lost = QStringLiteral("not tried: the port %1 was lost").arg(PathText::shown(m_port));
        failRest(FlashRecord::Result::NotTried,
                 m_portGone.isEmpty() ? lost : lost + QStringLiteral(" ") + m_portGone);
        return;
    }
    FlashRecord &record = m_records[m_current];
    if (m_settings.skipCurrent && record.appBefore && record.appBefore == m_settings.expectedApp) {
        record.result = FlashRecord::Result::Current;
        record.reason =
            QStringLiteral("runs %1 already; not flashed").arg(ReplyText::versionText(*record.appBefore));
        recordDone();
        return;
    }
    if (m_loadedImage != record.imagePath) {
        QString reason;
        std::unique_ptr<PrivateImage> copy = m_images.copyFor(record.imagePath, &reason);
        if (copy == nullptr || !m_driver.setImage(std::move(copy), &reason)) {
            // Nothing was sent; the next controller may have another image.
            record.result = FlashRecord::Result::ImageError;
            record.reason = QStringLiteral("the image cannot be prepared: %1").arg(reason);
            m_loadedImage.clear();
            recordDone();
            return;
        }
        m_loadedImage = record.imagePath;
    }
    m_phase = Phase::Upgrade;
    record.start = QDateTime::currentDateTimeUtc();
    record.chunks = m_driver.chunkCount();
    m_upgradeClock.start();
    if (!m_driver.start(record.id)) {
        // The port was open a moment ago; what else can keep a transfer from starting is its copy.
        const bool open = m_channel.isOpen();
        record.result = open ? FlashRecord::Result::ImageError : FlashRecord::Result::PortLost;
        record.reason = open ? QStringLiteral("the private copy of the image cannot be read")
                             : QStringLiteral("the port %1 is not open").arg(PathText::shown(m_port));
        recordDone();
    }
}

void FlashLine::onUpgradeFinished()
{
    if (m_phase != Phase::Upgrade)
        return;
    FlashRecord &record = m_records[m_current];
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
    // Not from inside the driver's signal: the next start comes from the event loop.
    QTimer::singleShot(0, this, [this]() {
        if (m_records[m_current].ok())
            startVersionAfter();
        else
            recordDone();
    });
}

void FlashLine::startVersionAfter()
{
    if (!isStopped()) {
        if (awaitPort(Phase::VersionAfter))
            return;
        m_phase = Phase::VersionAfter;
        if (m_survey.start(m_settings.versionWaitMs, {m_records[m_current].id}, kVersionRepeatMs))
            return;
    }
    checkVersionAfter();
}

void FlashLine::onVersionAfter()
{
    if (m_survey.portLost() && awaitPort(Phase::VersionAfter))
        return;
    FlashRecord &record = m_records[m_current];
    if (m_survey.hasAnswered(record.id))
        record.appAfter = m_survey.answers().at(record.id).appVersion;
    checkVersionAfter();
}

void FlashLine::checkVersionAfter()
{
    FlashRecord &record = m_records[m_current];
    if (m_settings.expectedApp) {
        const QString expected = ReplyText::versionText(*m_settings.expectedApp);
        if (!record.appAfter && isStopped()) {
            record.result = FlashRecord::Result::Interrupted;
            record.reason = QStringLiteral("%1 after its image was accepted, before it reported its version "
                                           "(expected %2)")
                                .arg(m_stopReason, expected);
        } else if (!record.appAfter && !m_channel.isOpen()) {
            record.result = FlashRecord::Result::PortLost;
            record.reason =
                QStringLiteral("the port was lost after its image was accepted, before it reported "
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
    recordDone();
}

void FlashLine::recordDone()
{
    m_phase = Phase::Idle;
    emit recordFinished(static_cast<int>(m_current));
    ++m_current;
    startNext();
}

void FlashLine::failRest(FlashRecord::Result result, const QString &reason)
{
    for (; m_current < m_records.size(); ++m_current) {
        FlashRecord &record = m_records[m_current];
        record.result = result;
        record.reason = reason;
        emit recordFinished(static_cast<int>(m_current));
    }
    finish();
}

void FlashLine::finish()
{
    if (m_finished)
        return;
    m_phase = Phase::Idle;
    m_portWatch.stop();
    m_channel.setPort(nullptr);
    m_manager.ClosePort();
    m_finished = true;
    emit finished();
}

void FlashLine::onPortLost()
{
    if (m_finished || isStopped())
        return;
    const int waitMs = m_portGone.isEmpty() ? m_settings.portWaitMs : 0;
    emit portLost(waitMs);
    if (waitMs > 0)
        m_portWatch.start(waitMs);
}

bool FlashLine::awaitPort(Phase resume)
{
    if (m_channel.isOpen() || !m_portWatch.isWaiting() || isStopped())
        return false;
    m_phase = Phase::PortAway;
    m_resume = resume;
    return true;
}

void FlashLine::onPortReturned()
{
    emit portReturned();
    if (m_phase == Phase::Upgrade) {
        // The driver waits for it; the transfer starts over from chunk 0 with a new request.
        m_driver.restart();
        if (m_driver.isRunning())
            emit upgradeRestarted(static_cast<int>(m_current));
    } else if (m_phase == Phase::PortAway) {
        resume(m_resume);
    }
}

void FlashLine::onPortGone(const QString &reason)
{
    m_portGone = QStringLiteral("and did not come back within %1 (%2)")
                     .arg(secondsText(m_settings.portWaitMs), reason);
    // An upgrade in progress ends by the driver's own deadline, the same as this one.
    if (m_phase == Phase::PortAway)
        resume(m_resume);
}

// Goes on where the port's loss stopped the line; what cannot be done without the port (or after
// a stop) settles as it would have without a wait.
void FlashLine::resume(Phase phase)
{
    m_phase = Phase::Idle;
    const bool usable = m_channel.isOpen() && !isStopped();
    switch (phase) {
    case Phase::VersionsBefore:
        if (usable)
            startVersionsBefore();
        else
            startNext();
        return;
    case Phase::VersionAfter:
        if (usable)
            startVersionAfter();
        else
            checkVersionAfter();
        return;
    case Phase::Idle:
    case Phase::Opening:
    case Phase::Upgrade:
    case Phase::PortAway:
        break;
    }
    startNext();
}
