#include "operations/PeriodicExchange.h"

#include <algorithm>
#include <cmath>

#include <QDateTime>

#include "link/ReceiveChannel.h"
#include "link/Line.h"
#include "link/SerialManager.h"
#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/FrameFormat.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/ReplyText.h"
#include "protocol/RequestTarget.h"
#include "protocol/SerialCommunication.h"

namespace {

// The share of the line's cycle an answer on a paced line takes at the least. Below one cycle,
// so that rounding of the clocks never sets a true answer aside; far above the time of an answer
// alone (16.7 of 26.6 ms at 19 200 baud), which is what an answer to an earlier request takes
// after the request in flight.
constexpr double kPacedShare = 0.9;
// A line counts as paced once this many answers in a row took that long: one slow answer may be
// this process having been busy.
constexpr int kPacedAnswers = 5;
// How long, in line cycles, the first answer after a miss is held for a later one. Two answers
// sent back to back arrive an answer's time apart on the line (16.7 ms at 19 200 baud), plus
// what the controller takes between them and what a USB adapter holds back before it passes
// bytes on (up to 16 ms with common latency timers); one cycle leaves too little room for that.
constexpr double kSettleCycles = 2.0;

} // namespace

PeriodicExchange::PeriodicExchange(QObject *parent) : LineOperation(parent)
{
    setUp();
}

PeriodicExchange::PeriodicExchange(SerialCommunication &sender, QObject *parent)
    : LineOperation(sender, parent)
{
    setUp();
}

PeriodicExchange::~PeriodicExchange()
{
    detachChannel();
}

void PeriodicExchange::setUp()
{
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &PeriodicExchange::onDeadline);
    m_next.setSingleShot(true);
    m_next.setTimerType(Qt::PreciseTimer);
    connect(&m_next, &QTimer::timeout, this, &PeriodicExchange::send);
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, &PeriodicExchange::onSettled);
    // Only answers long enough for the run-data record reach onAnswer.
    dispatcher().setHandler(DATA_EXCHANGE, [this](const ReceivedFrame &frame) { onAnswer(frame); });
}

void PeriodicExchange::setReceiverId(uint8_t id)
{
    sender().receiverId = id;
}

uint8_t PeriodicExchange::receiverId() const
{
    return sender().receiverId;
}

bool PeriodicExchange::start(int periodMs, int deadlineMs, qint64 count)
{
    if (m_running || periodMs <= 0 || deadlineMs <= 0 || !isPortOpen())
        return false;
    m_periodMs = periodMs;
    m_deadlineMs = deadlineMs;
    m_count = std::max<qint64>(count, 0);
    m_requests = 0;
    m_samples = 0;
    m_misses = 0;
    m_stale = 0;
    m_lineCycleMs = lineCycleMs(lineBaud());
    // Only a line can be paced (a serial port, or a device server's serial port behind a network
    // line); a test's buffer is not.
    m_pacing = Line::of(port()) != nullptr ? Pacing::Unknown : Pacing::Unpaced;
    m_pacedAnswers = 0;
    m_afterMiss = false;
    m_holding = false;
    m_inFlight = false;
    m_running = true;
    m_endReason = NotEnded;
    m_clock.start();
    m_scheduledAtMs = 0;
    consoleLog(5, "DataExchange", "DataExchange every %d ms, deadline %d ms", periodMs, deadlineMs);
    send();
    return true;
}

void PeriodicExchange::stop()
{
    if (m_running)
        finish(Stopped);
}

void PeriodicExchange::send()
{
    if (!m_running)
        return;
    if (!isPortOpen()) {
        finish(PortClosed);
        return;
    }
    ++m_requests;
    m_inFlight = true;
    m_inFlightSetPoint = m_setPoint;
    m_inFlightId = sender().receiverId;
    m_setAside = false;
    m_deadline.start(m_deadlineMs);
    sender().sendDataExchange(port(), DATA_EXCHANGE, m_inFlightSetPoint);
    m_sentNs = m_clock.nsecsElapsed();
    consoleLog(5, "DataExchange", "DataExchange start,wait for ack...");
    emit requested(m_requests, m_inFlightSetPoint);
}

void PeriodicExchange::onAnswer(const ReceivedFrame &frame)
{
    if (!m_inFlight || !RequestTarget::controller(m_inFlightId).mayAnswer(frame))
        return;
    const double roundTripMs = (m_clock.nsecsElapsed() - m_sentNs) / 1e6;
    const double shortestMs = kPacedShare * m_lineCycleMs;
    if (roundTripMs < shortestMs) {
        if (m_pacing == Pacing::Paced) {
            ++m_stale;
            m_setAside = true;
            consoleLog(3, "DataExchange",
                       "Answer %.1f ms after request %lld answers an earlier one; set aside", roundTripMs,
                       static_cast<long long>(m_requests));
            return;
        }
        // Faster than the line's baud rate allows: not a paced line (a pseudo-terminal).
        m_pacing = Pacing::Unpaced;
    } else if (m_pacing == Pacing::Unknown && ++m_pacedAnswers >= kPacedAnswers) {
        m_pacing = Pacing::Paced;
    }

    RunSample sample;
    sample.elapsedMs = m_clock.elapsed();
    sample.utcMs = QDateTime::currentMSecsSinceEpoch();
    sample.setPoint = m_inFlightSetPoint;
    sample.data = RunData::decode(frame.payload());
    if (!m_afterMiss) {
        accept(sample);
        return;
    }
    // After a miss: held for kSettleCycles line cycles, longer than the gap between two answers
    // sent one right after the other, in case the controller is still answering older requests.
    m_deadline.stop();
    if (m_holding) {
        ++m_stale;
        consoleLog(3, "DataExchange", "Answer held for request %lld answered an earlier one; set aside",
                   static_cast<long long>(m_requests));
    }
    m_held = sample;
    m_holding = true;
    m_settle.start(std::max(1, static_cast<int>(std::ceil(kSettleCycles * m_lineCycleMs))));
}

void PeriodicExchange::onSettled()
{
    if (!m_holding)
        return;
    m_holding = false;
    m_afterMiss = false;
    accept(m_held);
}

void PeriodicExchange::accept(const RunSample &sample)
{
    m_deadline.stop();
    m_inFlight = false;
    ++m_samples;
    consoleLog(1, "DataExchange", "%s", ReplyText::dataExchangeLine(sample.data).toLocal8Bit().constData());
    emit sampled(sample);
    requestEnded();
}

void PeriodicExchange::onDeadline()
{
    if (!m_inFlight)
        return;
    // An answer may be waiting unread: the time ran out while the process was busy elsewhere.
    const qint64 request = m_requests;
    channel()->receivePending();
    if (!m_running || !m_inFlight || m_requests != request)
        return;
    m_inFlight = false;
    m_afterMiss = true;
    ++m_misses;
    if (m_setAside) {
        // The answer set aside was the only one: the line is not as slow as it seemed.
        m_pacing = Pacing::Unpaced;
    }
    consoleLog(2, "DataExchange", "No answer to exchange %lld within %d ms",
               static_cast<long long>(m_requests), m_deadlineMs);
    emit missed(m_requests);
    requestEnded();
}

void PeriodicExchange::requestEnded()
{
    // A receiver of sampled or missed may have stopped the run.
    if (!m_running)
        return;
    if (m_count > 0 && m_samples + m_misses >= m_count) {
        finish(CountReached);
        return;
    }
    const qint64 now = m_clock.elapsed();
    m_scheduledAtMs += m_periodMs;
    if (m_scheduledAtMs <= now) {
        // Late: the schedule moves on from now, and the request goes at once.
        m_scheduledAtMs = now;
        send();
    } else {
        m_next.start(static_cast<int>(m_scheduledAtMs - now));
    }
}

void PeriodicExchange::onPortLost()
{
    if (m_running)
        finish(PortLost);
}

void PeriodicExchange::onPortDetached()
{
    if (m_running)
        finish(PortClosed);
}

void PeriodicExchange::finish(EndReason reason)
{
    m_deadline.stop();
    m_next.stop();
    m_settle.stop();
    m_holding = false;
    m_inFlight = false;
    m_running = false;
    m_endedAtMs = m_clock.elapsed();
    m_endReason = reason;
    emit finished(reason);
}

qint64 PeriodicExchange::elapsedMs() const
{
    return m_running ? m_clock.elapsed() : m_endedAtMs;
}

double PeriodicExchange::lineCycleMs(int baud)
{
    if (baud <= 0)
        return 0.0;
    const std::size_t bytes = 2 * FrameFormat::kFrameOverhead + SetPoint::kSize + RunData::kSize;
    return static_cast<double>(bytes) * 10.0 * 1000.0 / baud;
}

int PeriodicExchange::lineBaud() const
{
    const Line *line = Line::of(port());
    return line != nullptr && line->baudRate() > 0 ? line->baudRate() : SerialManager::kBaudRate;
}

int PeriodicExchange::deadlineForPeriod(int periodMs) const
{
    return deadlineForPeriod(periodMs, lineBaud());
}

int PeriodicExchange::deadlineForPeriod(int periodMs, int baud)
{
    const int floorMs = static_cast<int>(std::ceil(2.0 * lineCycleMs(baud)));
    return std::max(periodMs, floorMs);
}
