#pragma once

#include <cstdint>
#include <memory>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "link/LineOperation.h"
#include "operations/RunSample.h"
#include "protocol/payloads/SetPoint.h"

// The data exchange on a period: one set-point out to one controller, its run data back, again
// and again, until stopped. One request is in flight at a time. Each waits for its answer until
// the deadline; an answer that does not come by then is a miss. The next request goes out one
// period after the one before, or at once when that request ended later than that (a slow answer
// shifts the schedule on rather than letting requests pile up). With the deadline no longer than
// the period, a silent controller is asked exactly on the period.
//
//   start ─► send ─► answer ─► sampled ─┐
//              ▲        └─ deadline ─► missed ─┤
//              └──── period since the last send, or at once ◄─┘
//
// Only an answer of the controller asked (RequestTarget's rule), arriving while its request is
// in flight, is a sample; one arriving after its deadline has nobody waiting for it. The set-point may change
// while running and goes with the next request.
//
// The line carries no request number, so a late answer can arrive while the next request is in
// flight and look like its answer; taken for it, every later sample would pair an answer with
// the request after its own. Three rules keep requests and answers in step:
// - at the deadline, whatever the port holds is read first: an answer that came in time but was
//   not read yet (the process was busy) is a sample, not a miss;
// - after a miss the controller may still owe answers, which come one right after the other:
//   the first answer after a miss is held for one line cycle, and an answer that follows within
//   it takes its place (the held one answered an earlier request);
// - on a paced line (a serial line at its baud rate, or one behind a network line, found out by
//   five answers in a row taking at least nine tenths of the line's cycle; one faster answer
//   shows a line that is not, such as a pseudo-terminal) an answer sooner than that after its request cannot
//   be its answer, since the request and the answer could not both have crossed the line: it answers an
//   earlier request and is set aside, and the request stays in flight. Should no other answer come by the
//   deadline, the line is taken as not paced from then on.
// Answers set aside either way are counted (staleCount).
class PeriodicExchange : public LineOperation
{
    Q_OBJECT

public:
    enum EndReason
    {
        NotEnded,     // running, or never started
        Stopped,      // stop()
        CountReached, // the number of requests asked for has ended
        PortLost,     // the port closed under the exchange: its device went away
        PortClosed    // the channel's port was closed or replaced on purpose
    };

    // With a request sender of its own.
    explicit PeriodicExchange(QObject *parent = nullptr);
    // With the front door's sender: its receiver ID is the controller asked, and the requests
    // are counted with all others it sends.
    explicit PeriodicExchange(SerialCommunication &sender, QObject *parent = nullptr);
    ~PeriodicExchange() override;

    // The controller asked (the sender's receiver ID); a running exchange asks the new one from
    // its next request.
    void setReceiverId(uint8_t id);
    uint8_t receiverId() const;
    void setSetPoint(const SetPoint &setPoint) { m_setPoint = setPoint; }
    const SetPoint &setPoint() const { return m_setPoint; }

    // Sends the first request at once, then one every periodMs, each awaited for deadlineMs.
    // count > 0 ends the run after that many requests have been answered or missed. False, with
    // nothing sent, when no channel with an open port is there, a run is going on, or a time is
    // not positive.
    bool start(int periodMs, int deadlineMs, qint64 count = 0);
    // Ends a running exchange: no request goes out after this, and finished(Stopped) follows at
    // once. An answer to the request in flight is ignored.
    void stop();

    bool isRunning() const { return m_running; }
    int periodMs() const { return m_periodMs; }
    int deadlineMs() const { return m_deadlineMs; }
    // Counters of the current or last run.
    qint64 requestCount() const { return m_requests; }
    qint64 sampleCount() const { return m_samples; }
    qint64 missCount() const { return m_misses; }
    // Answers set aside as answering an earlier request than the one in flight.
    qint64 staleCount() const { return m_stale; }
    // Why the last run ended.
    EndReason endReason() const { return m_endReason; }
    // Milliseconds from the first request of the current run until now, or of the last run
    // until it ended.
    qint64 elapsedMs() const;

    // Milliseconds one request and its answer take on a line at this baud rate (10 bit times a
    // byte): the shortest period the line can keep. At 19 200 baud, 51 bytes take 26.6 ms.
    static double lineCycleMs(int baud);
    // The deadline a front door gives a request when the user chose only the period: the period
    // itself, so that a silent controller is asked on time, but never less than twice the line's
    // cycle, so that an answer still on the line is not taken for a miss.
    static int deadlineForPeriod(int periodMs, int baud);
    // The same for the line of the channel: its port's baud rate, or the controllers' 19 200
    // baud where the port has none.
    int deadlineForPeriod(int periodMs) const;

signals:
    // A request went out; number counts from 1 in each run.
    void requested(qint64 number, const SetPoint &setPoint);
    // The answer to the request in flight.
    void sampled(const RunSample &sample);
    // Request number had no answer by its deadline.
    void missed(qint64 number);
    // Once per start, with the reason the run ended.
    void finished(PeriodicExchange::EndReason reason);

private:
    void setUp();
    // The baud rate of the channel's serial port; the controllers' 19 200 where it has none (a
    // network line, whose server sets its own).
    int lineBaud() const;
    void onAnswer(const ReceivedFrame &frame);
    void onPortLost() override;
    void onPortDetached() override;
    void onDeadline();
    void onSettled();
    void accept(const RunSample &sample);
    void send();
    void requestEnded();
    void finish(EndReason reason);

    QTimer m_deadline;
    QTimer m_next;
    QTimer m_settle; // holds the first answer after a miss
    QElapsedTimer m_clock;
    SetPoint m_setPoint;
    SetPoint m_inFlightSetPoint;
    uint8_t m_inFlightId = 0;
    int m_periodMs = 0;
    int m_deadlineMs = 0;
    qint64 m_count = 0;
    qint64 m_requests = 0;
    qint64 m_samples = 0;
    qint64 m_misses = 0;
    qint64 m_stale = 0;
    qint64 m_sentNs = 0;      // when the request in flight was written
    bool m_afterMiss = false; // no answer taken since the last miss
    bool m_holding = false;   // an answer after a miss waits in m_held
    RunSample m_held;
    double m_lineCycleMs = 0; // at lineBaud()
    enum class Pacing
    {
        Unknown,
        Paced,
        Unpaced
    } m_pacing = Pacing::Unknown;
    int m_pacedAnswers = 0;  // answers in a row that took the paced line's time, while Unknown
    bool m_setAside = false; // an answer to the request in flight was set aside
    qint64 m_endedAtMs = 0;
    qint64 m_scheduledAtMs = 0; // when the last request was due
    bool m_running = false;
    bool m_inFlight = false;
    EndReason m_endReason = NotEnded;
};
