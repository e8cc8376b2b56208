#include "station/WatchLine.h"

#include <set>

WatchLine::WatchLine(const QString &port, std::vector<FlashRecord> watched, const StationImages &images,
                     const Settings &settings, WatchRule &rule, int periodMs, QObject *parent)
    : StationLine(port, images, settings, parent), m_rule(rule), m_periodMs(periodMs)
{
    for (FlashRecord &record : watched)
        m_watched.emplace(record.id, std::move(record));
    m_nextRound.setSingleShot(true);
    connect(&m_nextRound, &QTimer::timeout, this, &WatchLine::startRound);
}

WatchRule::Controller WatchLine::controllerOf(const FlashRecord &record) const
{
    return {port(), record.id, record.cpuId.value_or(std::array<uint8_t, 4>{})};
}

void WatchLine::start()
{
    if (isStopped()) {
        QTimer::singleShot(0, this, &WatchLine::endLine);
        return;
    }
    m_phase = Phase::Opening;
    openPort();
}

void WatchLine::portFailed()
{
    endLine();
}

void WatchLine::portOpened()
{
    startRound();
}

void WatchLine::stop(const QString &reason)
{
    if (isFinished() || isStopped())
        return;
    setStopReason(reason);
    windUp(true);
}

void WatchLine::finishWhenIdle()
{
    if (isFinished() || m_finishWhenIdle)
        return;
    m_finishWhenIdle = true;
    windUp(false);
}

// Ends the line: at once between flashes; a flash in progress is ended (interrupt) or left to
// end, and the line ends after it.
void WatchLine::windUp(bool interrupt)
{
    switch (m_phase) {
    case Phase::Upgrade:
        if (interrupt)
            abortUpgrade();
        break;
    case Phase::VersionAfter:
        if (interrupt)
            m_survey.stop();
        break;
    case Phase::Round:
        m_survey.stop();
        break;
    case Phase::Opening:
        stopOpening();
        QTimer::singleShot(0, this, &WatchLine::endLine);
        break;
    case Phase::PortAway:
        // A stop ends the wait itself, and resumeAfterPort() follows.
        if (!interrupt)
            QTimer::singleShot(0, this, &WatchLine::endLine);
        break;
    case Phase::Idle:
    case Phase::Between:
        QTimer::singleShot(0, this, &WatchLine::endLine);
        break;
    case Phase::Ended:
        break;
    }
}

void WatchLine::startRound()
{
    if (isEnding()) {
        endLine();
        return;
    }
    std::set<uint8_t> ids;
    for (const auto &[id, record] : m_watched)
        ids.insert(id);
    m_phase = Phase::Round;
    m_roundClock.start();
    if (m_survey.start(m_periodMs, ids))
        return;
    // The port is not open: lost, and waited for, or gone.
    if (StationLine::awaitPort())
        m_phase = Phase::PortAway;
    else
        endLine();
}

void WatchLine::surveyFinished()
{
    if (m_phase == Phase::Round)
        onRoundEnded();
}

void WatchLine::onRoundEnded()
{
    if (isEnding()) {
        endLine();
        return;
    }
    if (m_survey.portLost() || !m_channel.isOpen()) {
        // A round cut by the port's loss tells nothing of who is there.
        if (StationLine::awaitPort())
            m_phase = Phase::PortAway;
        else
            endLine();
        return;
    }
    std::map<uint8_t, VersionInfo> heard;
    for (const auto &[id, info] : m_survey.answers()) {
        if (m_watched.count(id) != 0)
            heard.emplace(id, info);
    }
    const WatchRule::Decisions decisions = m_rule.roundEnded(port(), heard);
    for (const WatchRule::Controller &controller : decisions.current) {
        const std::size_t index = addRecord(controller, heard.at(controller.id));
        markCurrent(index);
        emit recordFinished(static_cast<int>(index));
    }
    // A result just told may have been the last one the run asked for.
    if (isEnding()) {
        endLine();
        return;
    }
    // One at a time, and only what this round heard: the rest is asked again after the flash.
    if (!decisions.flash.empty()) {
        const WatchRule::Controller &first = decisions.flash.front();
        flash(first, heard.at(first.id));
        return;
    }
    m_phase = Phase::Between;
    m_nextRound.start(static_cast<int>(std::max<qint64>(0, m_periodMs - m_roundClock.elapsed())));
}

std::size_t WatchLine::addRecord(const WatchRule::Controller &controller, const VersionInfo &info)
{
    FlashRecord record = m_watched.at(controller.id);
    record.planIndex = m_rule.orderOf(controller);
    record.cpuId = controller.cpuId;
    record.appBefore = info.appVersion;
    m_records.push_back(record);
    const std::size_t index = m_records.size() - 1;
    emit recordAdded(static_cast<int>(index));
    return index;
}

void WatchLine::flash(const WatchRule::Controller &controller, const VersionInfo &info)
{
    m_rule.flashStarted(controller);
    m_flashing = addRecord(controller, info);
    m_records[m_flashing].attempt = m_rule.flashesOf(controller);
    m_phase = Phase::Upgrade;
    if (!startUpgrade(m_flashing))
        settle(m_flashing);
}

void WatchLine::upgradeEnded(std::size_t index)
{
    if (m_phase != Phase::Upgrade || index != m_flashing)
        return;
    if (m_records[index].ok()) {
        m_phase = Phase::VersionAfter;
        verifyAfter(index);
    } else {
        settle(index);
    }
}

void WatchLine::versionChecked(std::size_t index)
{
    if (m_phase == Phase::VersionAfter && index == m_flashing)
        settle(index);
}

void WatchLine::settle(std::size_t index)
{
    m_rule.flashEnded(controllerOf(m_records[index]), m_records[index].ok());
    m_phase = Phase::Idle;
    emit recordFinished(static_cast<int>(index));
    // After a flash, the next round at once (or the line's end): a port lost meanwhile is waited
    // for there.
    startRound();
}

void WatchLine::resumeAfterPort()
{
    m_phase = Phase::Idle;
    if (m_channel.isOpen() && !isEnding())
        startRound();
    else
        endLine();
}

void WatchLine::endLine()
{
    if (m_phase == Phase::Ended || isFinished())
        return;
    m_phase = Phase::Ended;
    m_nextRound.stop();
    // Every controller seen here has its record in the report, the ones never begun too.
    QString why = QStringLiteral("the run ended before its turn");
    if (isStopped()) {
        why = stopReason();
    } else if (!m_finishWhenIdle && !m_channel.isOpen()) {
        // Not told to end: the port would not open, or went and did not come back.
        if (m_endProblem.isEmpty())
            m_endProblem = portLostText();
        why = m_endProblem;
    }
    for (const WatchRule::Controller &controller : m_rule.seen()) {
        if (controller.line != port() || m_rule.stateOf(controller) != WatchRule::State::Waiting)
            continue;
        FlashRecord record = m_watched.at(controller.id);
        record.planIndex = m_rule.orderOf(controller);
        record.cpuId = controller.cpuId;
        record.result = FlashRecord::Result::NotTried;
        record.reason = QStringLiteral("not tried: %1").arg(why);
        m_records.push_back(record);
        emit recordAdded(static_cast<int>(m_records.size() - 1));
        emit recordFinished(static_cast<int>(m_records.size() - 1));
    }
    finish();
}
