/*
 * Drives one line's controllers through a phase machine. start opens the port, and portOpened
 * surveys the versions of all IDs at once. startNext then upgrades the records in order and
 * verifyAfter checks each one's version, with recordDone advancing m_current. The StationLine
 * callbacks (surveyFinished, upgradeEnded, versionChecked) act only when m_phase and the index
 * match, so a late signal from a step that has ended does nothing. failRest settles all remaining
 * records at once, and each path ends in finishLine.
 */
#include "station/FlashLine.h"

#include <QTimer>

FlashLine::FlashLine(const QString &port, std::vector<FlashRecord> records, const StationImages &images,
                     const Settings &settings, QObject *parent)
    : StationLine(port, images, settings, parent)
{
    m_records = std::move(records);
}

void FlashLine::start()
{
    // Stopped before start: the port is never opened, and the queued startNext marks every record
    // not tried and finishes.
    if (isStopped()) {
        QTimer::singleShot(0, this, &FlashLine::startNext);
        return;
    }
    m_phase = Phase::Opening;
    openPort();
}

void FlashLine::portFailed()
{
    m_phase = Phase::Idle;
    failRest(FlashRecord::Result::PortError, openProblem());
}

void FlashLine::portOpened()
{
    startVersionsBefore();
}

void FlashLine::stop(const QString &reason)
{
    if (isFinished() || isStopped())
        return;
    // In any phase not handled below, only the reason is kept. The next startNext finds isStopped
    // and fails the rest as not tried.
    setStopReason(reason);
    // Each ends with its own signal, which leads on to startNext(), and that tries nothing more.
    if (m_phase == Phase::Upgrade) {
        abortUpgrade();
    } else if (m_survey.isRunning()) {
        m_survey.stop();
    } else if (m_phase == Phase::Opening) {
        // A cancelled connection is settled here: the line goes idle, and a queued startNext marks
        // every record not tried, then finishes.
        stopOpening();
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
    // If the survey cannot start, onVersionsBefore still runs, queued rather than called directly.
    // It then finds no answers and leaves each appBefore unknown.
    if (!m_survey.start(m_settings.versionWaitMs, ids))
        QTimer::singleShot(0, this, &FlashLine::onVersionsBefore);
}

void FlashLine::surveyFinished()
{
    if (m_phase == Phase::VersionsBefore)
        onVersionsBefore();
}

void FlashLine::onVersionsBefore()
{
    // Which controllers are current decides what is flashed: versions cut short are asked again.
    if (m_survey.portLost() && awaitPort(Phase::VersionsBefore))
        return;
    for (FlashRecord &record : m_records) {
        if (!m_survey.hasAnswered(record.id))
            continue;
        const VersionInfo &info = m_survey.answers().at(record.id);
        record.appBefore = info.appVersion;
        record.cpuId = info.cpuId;
    }
    startNext();
}

void FlashLine::startNext()
{
    m_phase = Phase::Idle;
    if (m_current >= m_records.size()) {
        finishLine();
        return;
    }
    if (isStopped()) {
        failRest(FlashRecord::Result::NotTried, QStringLiteral("not tried: %1").arg(stopReason()));
        return;
    }
    if (awaitPort(Phase::Idle))
        return;
    if (!m_channel.isOpen()) {
        failRest(FlashRecord::Result::NotTried, QStringLiteral("not tried: ") + portLostText());
        return;
    }
    FlashRecord &record = m_records[m_current];
    // With skipCurrent, a record whose pre-flash version equals expectedApp is marked and passed
    // over. An unknown version (no answer) never matches, so that controller is flashed.
    if (m_settings.skipCurrent && record.appBefore && record.appBefore == m_settings.expectedApp) {
        markCurrent(m_current);
        recordDone();
        return;
    }
    m_phase = Phase::Upgrade;
    // A false from startUpgrade means no upgrade runs, so the record is settled at once with
    // whatever result it was given.
    if (!startUpgrade(m_current))
        recordDone();
}

void FlashLine::upgradeEnded(std::size_t index)
{
    if (m_phase != Phase::Upgrade || index != m_current)
        return;
    // Only an upgrade that ended ok gets the version check. A failed one is done as it stands.
    if (m_records[m_current].ok()) {
        m_phase = Phase::VersionAfter;
        verifyAfter(m_current);
    } else {
        recordDone();
    }
}

void FlashLine::versionChecked(std::size_t index)
{
    if (m_phase == Phase::VersionAfter && index == m_current)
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
    // Settles from m_current on, so records already done keep their results. m_current ends at the
    // size, so a later startNext finishes at once.
    for (; m_current < m_records.size(); ++m_current) {
        FlashRecord &record = m_records[m_current];
        record.result = result;
        record.reason = reason;
        emit recordFinished(static_cast<int>(m_current));
    }
    finishLine();
}

void FlashLine::finishLine()
{
    m_phase = Phase::Idle;
    finish();
}

bool FlashLine::awaitPort(Phase resume)
{
    // When the base class does not wait for the port, nothing changes and the caller carries on.
    if (!StationLine::awaitPort())
        return false;
    m_phase = Phase::PortAway;
    m_resume = resume;
    return true;
}

// Goes on where the port's loss stopped the line; what cannot be done without the port (or after
// a stop) settles as it would have without a wait.
void FlashLine::resumeAfterPort()
{
    const Phase phase = m_resume;
    m_phase = Phase::Idle;
    const bool usable = m_channel.isOpen() && !isStopped();
    switch (phase) {
    case Phase::VersionsBefore:
        // Only the version survey is restarted when the port is back. Every other phase resumes
        // through startNext, which fails the rest if the port is still gone or the line was
        // stopped.
        if (usable)
            startVersionsBefore();
        else
            startNext();
        return;
    case Phase::Idle:
    case Phase::VersionAfter:
    case Phase::Opening:
    case Phase::Upgrade:
    case Phase::PortAway:
        break;
    }
    startNext();
}
