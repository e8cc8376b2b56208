#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "link/LineOperation.h"
#include "protocol/payloads/VersionInfo.h"

// Asks every device on a line for its versions and listens for a while: the one broadcast
// request, any number of answers, and a deadline. Answers are taken from the channel by command
// code, as the line routes every reply.
//
// With awaited devices the survey ends as soon as each of them answered, and while one is
// missing the request may go out again on a period: a controller that has just taken an image
// restarts, and does not hear the first request.
class VersionSurvey : public LineOperation
{
    Q_OBJECT

public:
    explicit VersionSurvey(QObject *parent = nullptr);
    ~VersionSurvey() override;

    // Sends the request and listens for listenMs. It ends early once every awaited ID answered;
    // while one is missing, the request goes again every repeatMs (0: once). False, with nothing
    // sent, when no channel with an open port is there or a survey runs. finished() follows.
    bool start(int listenMs, const std::set<uint8_t> &awaited = {}, int repeatMs = 0);
    // Ends a running survey; finished() follows at once.
    void stop();
    // Only answers from devices of this type count (the motor controllers of a line that also
    // carries other devices); unset, as by default, every type's do. Two devices of different
    // types may share an ID, and the answers are kept by ID.
    void setSenderType(std::optional<uint8_t> deviceType) { m_senderType = deviceType; }

    bool isRunning() const { return m_deadline.isActive(); }
    // The last answer of each device since start.
    const std::map<uint8_t, VersionInfo> &answers() const { return m_answers; }
    bool hasAnswered(uint8_t deviceId) const { return m_answers.count(deviceId) != 0; }
    // Requests sent by the current or last survey.
    int requestCount() const { return m_requests; }
    // The port closed during the current or last survey.
    bool portLost() const { return m_portLost; }
    // Milliseconds from start to the end of the current or last survey.
    qint64 elapsedMs() const { return m_elapsedMs; }

signals:
    // Every answer, in arrival order (a device answering twice is told twice).
    void answered(uint8_t deviceId, const VersionInfo &info);
    // Once per start: the time is up, every awaited device answered, stop(), or the port closed.
    void finished();

private:
    void onAnswer(const ReceivedFrame &frame);
    void onPortLost() override;
    void send();
    void onDeadline();
    void finish();
    bool allAwaitedAnswered() const;

    QTimer m_deadline;
    QTimer m_repeat;
    QElapsedTimer m_clock;
    std::set<uint8_t> m_awaited;
    std::map<uint8_t, VersionInfo> m_answers;
    int m_requests = 0;
    bool m_portLost = false;
    qint64 m_elapsedMs = 0;
    int m_listenMs = 0;
    std::optional<uint8_t> m_senderType;
};
