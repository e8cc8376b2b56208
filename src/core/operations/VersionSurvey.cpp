/*
 * Asks the controllers on the line for their version and listens for a fixed time, keeping one
 * answer per sender ID. start sends the first request at once and, while IDs are awaited, may
 * repeat it on a timer. The survey ends at the listen deadline, once all awaited IDs have
 * answered, on stop, or when the port is lost. Each way ends in finish, which stops both timers
 * and emits finished.
 */
#include "operations/VersionSurvey.h"

#include <algorithm>

#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/ReplyText.h"
#include "protocol/SerialCommunication.h"

VersionSurvey::VersionSurvey(QObject *parent) : LineOperation(parent)
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &VersionSurvey::onDeadline);
    connect(&m_repeat, &QTimer::timeout, this, &VersionSurvey::send);
    // Only answers long enough for the version record reach onAnswer.
    dispatcher().setHandler(VERSION_CHECK, [this](const ReceivedFrame &frame) { onAnswer(frame); });
}

VersionSurvey::~VersionSurvey()
{
    detachChannel();
}

bool VersionSurvey::start(int listenMs, const std::set<uint8_t> &awaited, int repeatMs)
{
    if (isRunning() || !isPortOpen())
        return false;
    m_awaited = awaited;
    m_answers.clear();
    m_requests = 0;
    m_portLost = false;
    m_elapsedMs = 0;
    m_listenMs = std::max(1, listenMs);
    m_clock.start();
    m_deadline.start(m_listenMs);
    // Repeats are sent only when particular IDs are awaited; otherwise the request goes out once.
    if (repeatMs > 0 && !awaited.empty())
        m_repeat.start(repeatMs);
    send();
    return true;
}

void VersionSurvey::stop()
{
    if (isRunning())
        finish();
}

void VersionSurvey::send()
{
    ++m_requests;
    sender().sendVersionCheck(port(), VERSION_CHECK);
    consoleLog(5, "Request", "Request of version checking is sending");
}

void VersionSurvey::onAnswer(const ReceivedFrame &frame)
{
    // When a sender type is set, answers of any other type are ignored; a later answer from the
    // same ID replaces the earlier one.
    if (!isRunning() || (m_senderType && frame.senderType() != *m_senderType))
        return;
    const VersionInfo info = VersionInfo::decode(frame.payload());
    const uint8_t id = frame.senderId();
    m_answers[id] = info;
    consoleLog(1, "Version", "%s", ReplyText::versionLine(id, info).toLocal8Bit().constData());
    emit answered(id, info);
    // A receiver of answered may have stopped the survey, so the state is checked again before
    // finishing.
    if (isRunning() && !m_awaited.empty() && allAwaitedAnswered())
        finish();
}

void VersionSurvey::onPortLost()
{
    if (!isRunning())
        return;
    m_portLost = true;
    finish();
}

void VersionSurvey::onDeadline()
{
    // The timer keeps a clock of its own, which may run a little ahead of the survey's (Windows'
    // timers by a millisecond): the survey listens for the whole time by its own clock.
    const qint64 left = m_listenMs - m_clock.elapsed();
    if (left > 0) {
        // E.g. listenMs 500 with the clock at 499 when the timer fires: the timer is restarted for
        // 1 ms.
        m_deadline.start(static_cast<int>(left));
        return;
    }
    finish();
}

bool VersionSurvey::allAwaitedAnswered() const
{
    return std::all_of(m_awaited.begin(), m_awaited.end(), [this](uint8_t id) { return hasAnswered(id); });
}

void VersionSurvey::finish()
{
    m_deadline.stop();
    m_repeat.stop();
    m_elapsedMs = m_clock.elapsed();
    emit finished();
}
