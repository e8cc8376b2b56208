/*
 * Flashes a list of controllers on one serial port in turn: a version survey of every listed id
 * first, then for each record an UpgradeDriver transfer of its image, followed after a success by
 * a survey of that one id for the version it now runs. m_phase tells which survey has finished and
 * whether a driver's finished signal belongs to a live upgrade; m_current indexes the record in
 * progress and only grows. Each record ends through recordDone() or failRest(), both emitting
 * recordFinished, and the line ends once through finish(), which closes the port and emits
 * finished.
 */
#include "FlashLine.h"

#include <QTimer>

#include "StationImages.h"
#include "files/PathText.h"
#include "firmware/PrivateImage.h"

namespace {

// Aborted, None and PortLost all become PortLost, as does any value the switch does not name.
FlashRecord::Result recordResult(UpgradeDriver::Result result)
{
    switch (result) {
    case UpgradeDriver::Result::Succeeded:
        return FlashRecord::Result::Ok;
    case UpgradeDriver::Result::Refused:
        return FlashRecord::Result::Refused;
    case UpgradeDriver::Result::NoAnswer:
        return FlashRecord::Result::NoAnswer;
    case UpgradeDriver::Result::PortLost:
    case UpgradeDriver::Result::Aborted:
    case UpgradeDriver::Result::None:
        break;
    }
    return FlashRecord::Result::PortLost;
}

} // namespace

FlashLine::FlashLine(const QString &port, std::vector<FlashRecord> records, const StationImages &images,
                     const Settings &settings, QObject *parent)
    : QObject(parent), m_port(port), m_records(std::move(records)), m_images(images), m_settings(settings)
{
    // The driver and the survey share the one channel, which is given its port only in start().
    m_driver.setReplyTimeout(settings.replyTimeoutMs);
    m_driver.setMaxResends(settings.maxResends);
    m_driver.setChannel(&m_channel);
    m_survey.setChannel(&m_channel);
    connect(&m_driver, &UpgradeDriver::progress, this,
            [this](quint32, quint32, quint64 bytes, quint64 imageBytes) {
                // Only the byte counts are passed on, tagged with the index of the record being
                // flashed.
                emit progress(static_cast<int>(m_current), bytes, imageBytes);
            });
    // The start is told once the engine has the image open, never for a start that fails.
    connect(&m_driver, &UpgradeDriver::starting, this,
            [this]() { emit upgradeStarted(static_cast<int>(m_current)); });
    connect(&m_driver, &UpgradeDriver::finished, this, &FlashLine::onUpgradeFinished);
    // One survey object serves both phases, so m_phase picks the handler; a finished signal in any
    // other phase is ignored.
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
    // A line stopped before it starts opens no port; startNext then marks every record not tried
    // with the stop reason.
    if (isStopped()) {
        QTimer::singleShot(0, this, &FlashLine::startNext);
        return;
    }
    // A port that does not open fails every record with PortError and the manager's reason, or
    // "unknown error" when it gives none.
    if (!m_manager.OpenPort(m_port)) {
        m_openFailure = m_manager.openFailure();
        QString reason = m_manager.lastError();
        if (reason.isEmpty())
            reason = QStringLiteral("unknown error");
        m_manager.ClosePort();
        // After start() returns, as every other outcome comes.
        QTimer::singleShot(0, this, [this, reason]() {
            failRest(FlashRecord::Result::PortError,
                     QStringLiteral("cannot open port %1: %2").arg(PathText::shown(m_port), reason));
        });
        return;
    }
    m_channel.setPort(m_manager.GetPort());
    // A set, so two records for the same id ask it only once.
    std::set<uint8_t> ids;
    for (const FlashRecord &record : m_records)
        ids.insert(record.id);
    m_phase = Phase::VersionsBefore;
    // A survey that cannot start leaves every appBefore unset and goes straight on to the first
    // record.
    if (!m_survey.start(m_settings.versionWaitMs, ids))
        QTimer::singleShot(0, this, &FlashLine::onVersionsBefore);
}

void FlashLine::stop(const QString &reason)
{
    // Only the first stop counts and keeps its reason; an empty reason becomes "stopped".
    if (m_finished || isStopped())
        return;
    m_stopReason = reason.isEmpty() ? QStringLiteral("stopped") : reason;
    // Each ends with its own signal, which leads on to startNext(), and that tries nothing more.
    if (m_phase == Phase::Upgrade)
        m_driver.abort(m_stopReason);
    else if (m_survey.isRunning())
        m_survey.stop();
}

void FlashLine::onVersionsBefore()
{
    for (FlashRecord &record : m_records) {
        // An id that did not answer keeps appBefore as it was.
        if (m_survey.hasAnswered(record.id))
            record.appBefore = m_survey.answers().at(record.id).appVersion;
    }
    startNext();
}

void FlashLine::startNext()
{
    m_phase = Phase::Idle;
    // The order matters: all records done ends the line; a stop or a lost port marks every
    // remaining record not tried.
    if (m_current >= m_records.size()) {
        finish();
        return;
    }
    if (isStopped()) {
        failRest(FlashRecord::Result::NotTried, QStringLiteral("not tried: %1").arg(m_stopReason));
        return;
    }
    if (!m_channel.isOpen()) {
        failRest(FlashRecord::Result::NotTried,
                 QStringLiteral("not tried: the port %1 was lost").arg(PathText::shown(m_port)));
        return;
    }
    FlashRecord &record = m_records[m_current];
    // The image is prepared only when the path differs from the last one loaded, so records A, A,
    // B prepare it twice.
    if (m_loadedImage != record.imagePath) {
        QString reason;
        std::unique_ptr<PrivateImage> copy = m_images.copyFor(record.imagePath, &reason);
        if (copy == nullptr || !m_driver.setImage(std::move(copy), &reason)) {
            // Nothing was sent; the next controller may have another image.
            record.result = FlashRecord::Result::ImageError;
            record.reason = QStringLiteral("the image cannot be prepared: %1").arg(reason);
            // Cleared so a later record with the same path tries again instead of taking a copy
            // that was never loaded.
            m_loadedImage.clear();
            recordDone();
            return;
        }
        m_loadedImage = record.imagePath;
    }
    m_phase = Phase::Upgrade;
    record.start = QDateTime::currentDateTimeUtc();
    m_upgradeClock.start();
    // A refused start ends the record at once; recordDone sets the phase back to Idle, so a late
    // finished signal from the driver is ignored.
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
    // A finished signal outside an upgrade, such as after a refused start, changes no record.
    if (m_phase != Phase::Upgrade)
        return;
    FlashRecord &record = m_records[m_current];
    // Timed from just before the driver was started, so image preparation is not counted.
    record.seconds = static_cast<double>(m_upgradeClock.nsecsElapsed()) / 1e9;
    record.result = recordResult(m_driver.result());
    record.reason = m_driver.reason();
    // A success counts the whole image; anything else only what the controller acknowledged.
    record.bytes = record.ok() ? m_driver.imageSize() : m_driver.bytesAcknowledged();
    record.resends = m_driver.resendCount();
    record.refusals = m_driver.refusalCount();
    // Not from inside the driver's signal: the next start comes from the event loop.
    QTimer::singleShot(0, this, [this]() {
        FlashRecord &done = m_records[m_current];
        // The version check after an upgrade runs only after a success with the port still open
        // and no stop asked; a survey that cannot start ends the record without appAfter.
        if (done.ok() && m_channel.isOpen() && !isStopped()) {
            m_phase = Phase::VersionAfter;
            if (m_survey.start(m_settings.versionWaitMs, {done.id}, kVersionRepeatMs))
                return;
        }
        recordDone();
    });
}

void FlashLine::onVersionAfter()
{
    FlashRecord &record = m_records[m_current];
    if (m_survey.hasAnswered(record.id))
        record.appAfter = m_survey.answers().at(record.id).appVersion;
    recordDone();
}

void FlashLine::recordDone()
{
    m_phase = Phase::Idle;
    // Emitted before the index moves on, so receivers get the index of the record just finished.
    emit recordFinished(static_cast<int>(m_current));
    ++m_current;
    startNext();
}

void FlashLine::failRest(FlashRecord::Result result, const QString &reason)
{
    // Every record from the current one on gets the same result and reason, each with its own
    // signal, before the line finishes.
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
    // finish() can be reached from several paths; only the first closes the port and emits
    // finished.
    if (m_finished)
        return;
    m_phase = Phase::Idle;
    // The channel lets go of the port before it is closed, as in the destructor, so closing on
    // purpose is not taken as a loss.
    m_channel.setPort(nullptr);
    m_manager.ClosePort();
    m_finished = true;
    emit finished();
}
