#pragma once

#include <cstdint>

#include <QByteArray>
#include <QElapsedTimer>
#include <QTimer>

#include "link/LineOperation.h"
#include "protocol/RequestTarget.h"

// One request and its answer: the one request-and-answer step of every front door that waits
// for what it asked (a parameter record read back, a record written, a run-data cycle).
//
//   start ─► send ─► answer of the target (RequestTarget's rule) ─► finished(Answered)
//              ▲       deadline: the port is read first; still nothing ─┐
//              └──────── sent again while resends are left ◄───────────┤ else finished(NoAnswer)
//   the port lost or closed while waiting ─► finished(PortLost or PortClosed) at once
//
// An answer that comes after a resend may answer the first send: the request asks the same
// again, so either answer will do, and the first one ends the request. Answers after the end
// have nobody waiting for them. The window's own buttons do not wait (they send and show
// whatever answer comes); this is for those that must know whether an answer came.
class DeviceRequest : public LineOperation
{
    Q_OBJECT

public:
    enum class Outcome
    {
        None,       // running, or never started
        Answered,   // the target answered
        NoAnswer,   // no answer after the last resend's deadline
        PortLost,   // the port closed under the request: its device went away
        PortClosed, // the channel let go of its port on purpose
        Stopped,    // stop()
    };

    static constexpr int kDefaultDeadlineMs = 2000;

    // With a request sender of its own.
    explicit DeviceRequest(QObject *parent = nullptr);
    // With the front door's sender, which counts the request's bytes with all others it sends.
    explicit DeviceRequest(SerialCommunication &sender, QObject *parent = nullptr);
    ~DeviceRequest() override;

    // How long each send waits for its answer, and how often the request may go again after a
    // send that stayed unanswered (0: once).
    void setDeadline(int milliseconds);
    int deadline() const { return m_deadlineMs; }
    void setMaxResends(int count);
    int maxResends() const { return m_maxResends; }

    // Sends command with payload to target and waits for the answer. False, with nothing sent,
    // when no channel with an open port is there or a request is waiting. finished() follows.
    bool start(uint16_t command, RequestTarget target, const QByteArray &payload = QByteArray());
    // Ends a waiting request; finished(Stopped) follows at once.
    void stop();
    // Runs the event loop until the request has finished, for a program that has nothing else
    // to do meanwhile. Bounded by the deadlines; returns the outcome.
    Outcome waitForFinished();

    bool isRunning() const { return m_running; }
    Outcome outcome() const { return m_outcome; }
    RequestTarget target() const { return m_target; }
    // The answer's payload (as long as its layout, at least), once it came.
    const QByteArray &answerPayload() const { return m_answer; }
    // The answer decoded as the reply layout of its command (ParameterRecord for PARAMETER_CHECK,
    // MotorCodeReply for PARAMETER_SET, ...); only after Answered, when the payload holds it whole.
    template <typename Reply> Reply answerAs() const
    {
        return Reply::decode(reinterpret_cast<const uint8_t *>(m_answer.constData()));
    }
    // Sends of the current or last request, the first included.
    int sendCount() const { return m_sends; }
    // Milliseconds from the first send to the end of the current or last request.
    qint64 elapsedMs() const;

signals:
    // Once per start.
    void finished(DeviceRequest::Outcome outcome);

private:
    void setUp();
    void onAnswer(const ReceivedFrame &frame);
    void onDeadline();
    void onPortLost() override;
    void onPortDetached() override;
    void send();
    void finish(Outcome outcome);

    QTimer m_deadline;
    QElapsedTimer m_clock;
    int m_deadlineMs = kDefaultDeadlineMs;
    int m_maxResends = 0;
    uint16_t m_command = 0;
    RequestTarget m_target;
    QByteArray m_payload;
    QByteArray m_answer;
    int m_sends = 0;
    bool m_running = false;
    qint64 m_elapsedMs = 0;
    Outcome m_outcome = Outcome::None;
};
