/*
 * Sends one command frame to a target and waits for its answer, sending again each time a deadline
 * passes without one, up to maxResends times; it ends with one Outcome, carried by finished. start
 * registers the answer handler with the dispatcher and send arms the deadline. onAnswer,
 * onDeadline, onPortLost, onPortDetached and stop all end the request through finish, which
 * freezes the elapsed time.
 */
#include "operations/DeviceRequest.h"

#include <algorithm>

#include <QEventLoop>

#include "link/ReceiveChannel.h"
#include "log/ConsoleLog.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/SerialCommunication.h"

DeviceRequest::DeviceRequest(QObject *parent) : LineOperation(parent)
{
    setUp();
}

DeviceRequest::DeviceRequest(SerialCommunication &sender, QObject *parent) : LineOperation(sender, parent)
{
    setUp();
}

DeviceRequest::~DeviceRequest()
{
    detachChannel();
}

void DeviceRequest::setUp()
{
    m_deadline.setSingleShot(true);
    // Short deadlines (tests, fast lines) must not be rounded up by a coarse timer.
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &DeviceRequest::onDeadline);
}

void DeviceRequest::setDeadline(int milliseconds)
{
    // Deadlines below 1 ms become 1 ms, and negative resend counts become 0.
    m_deadlineMs = std::max(1, milliseconds);
}

void DeviceRequest::setMaxResends(int count)
{
    m_maxResends = std::max(0, count);
}

bool DeviceRequest::start(uint16_t command, RequestTarget target, const QByteArray &payload)
{
    if (m_running || !isPortOpen())
        return false;
    // The handler of a previous, different command is removed; the same command's handler is
    // simply replaced.
    if (command != m_command)
        dispatcher().removeHandler(m_command);
    // Only answers long enough for the layout of the command's reply reach onAnswer.
    dispatcher().setHandler(command, [this](const ReceivedFrame &frame) { onAnswer(frame); });
    m_command = command;
    m_target = target;
    m_payload = payload;
    m_answer.clear();
    m_sends = 0;
    m_elapsedMs = 0;
    m_outcome = Outcome::None;
    m_running = true;
    m_clock.start();
    send();
    return true;
}

void DeviceRequest::stop()
{
    if (m_running)
        finish(Outcome::Stopped);
}

DeviceRequest::Outcome DeviceRequest::waitForFinished()
{
    // When not running it returns the last outcome at once, None if the request never started;
    // otherwise a nested event loop runs until finished.
    if (!m_running)
        return m_outcome;
    QEventLoop loop;
    connect(this, &DeviceRequest::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return m_outcome;
}

qint64 DeviceRequest::elapsedMs() const
{
    return m_running ? m_clock.elapsed() : m_elapsedMs;
}

void DeviceRequest::send()
{
    ++m_sends;
    // The deadline counts from the send, so the time the line takes is part of it.
    m_deadline.start(m_deadlineMs);
    sender().sendFrame(port(), m_command, 0, reinterpret_cast<const uint8_t *>(m_payload.constData()),
                       static_cast<int>(m_payload.size()), m_target.type, m_target.id);
}

void DeviceRequest::onAnswer(const ReceivedFrame &frame)
{
    if (!m_running || !m_target.isAnsweredBy(frame, m_command))
        return;
    m_answer = QByteArray(reinterpret_cast<const char *>(frame.payload()),
                          static_cast<qsizetype>(frame.payloadLength()));
    finish(Outcome::Answered);
}

void DeviceRequest::onDeadline()
{
    if (!m_running)
        return;
    // An answer may be waiting unread: the time ran out while the process was busy elsewhere.
    const int sends = m_sends;
    // Reading pending data may finish the request, or start it anew through a finished handler;
    // the count of sends shows when this deadline is stale.
    if (channel() != nullptr)
        channel()->receivePending();
    if (!m_running || m_sends != sends)
        return;
    // With maxResends 2, the deadlines after sends 1 and 2 each send again, and the one after send
    // 3 ends with NoAnswer, so three frames go out in all.
    if (m_sends <= m_maxResends) {
        consoleLog(2, "Request", "No answer to request 0x%04X within %d ms; sending it again (%d of %d)",
                   m_command, m_deadlineMs, m_sends, m_maxResends);
        send();
        return;
    }
    consoleLog(2, "Request", "No answer to request 0x%04X within %d ms", m_command, m_deadlineMs);
    finish(Outcome::NoAnswer);
}

void DeviceRequest::onPortLost()
{
    if (m_running)
        finish(Outcome::PortLost);
}

void DeviceRequest::onPortDetached()
{
    if (m_running)
        finish(Outcome::PortClosed);
}

void DeviceRequest::finish(Outcome outcome)
{
    m_deadline.stop();
    m_running = false;
    // The state is final before finished is emitted, so a slot may start the request again.
    m_elapsedMs = m_clock.elapsed();
    m_outcome = outcome;
    emit finished(outcome);
}
