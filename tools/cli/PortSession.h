#pragma once

#include <cstdint>

#include <QObject>
#include <QString>

#include "link/PortOpenFailure.h"
#include "link/ReceiveChannel.h"
#include "operations/DeviceRequest.h"
#include "protocol/SerialCommunication.h"

class QEventLoop;
class QIODevice;
class SerialManager;

// The open port of one command, reached through the single SerialManager with the window's line
// settings, read through a receive channel, and the wait for answers: the event loop runs until a
// reply handler says it has what it needs, or the time is up. Nothing here waits without a limit.
//
// SIGINT or SIGTERM (the program's SignalWatcher) closes the port at once, which releases its lock
// file: every request, survey or exchange on it ends as on a lost port, every wait returns, and
// the command goes on along its usual path to its end, where the signal decides the exit code. A
// port is not opened once a signal came.
class PortSession : public QObject
{
public:
    PortSession();
    ~PortSession() override;

    // Opens the port and starts reading it; a network line is waited for while it connects. On
    // failure it prints the system's reason and what the user can do about it, and returns
    // false: exit code 5. After a signal it opens nothing and returns false without a word.
    bool open(const QString &portName);
    // What a user can do about portName, which would not open for this reason.
    static QString openHint(PortOpenFailure::Reason reason, const QString &portName);
    QIODevice *port() const;
    SerialCommunication &comm() { return m_comm; }

    // Every frame the port delivers passes here; the handlers of the command sit in its
    // dispatcher, and the upgrade engine listens to it.
    ReceiveChannel &channel() { return m_channel; }
    FrameDispatcher &dispatcher() { return m_channel.dispatcher(); }

    // Sends command with payload to controller id through request and waits for the answer: one
    // send, awaited for timeoutMs. The answer's payload is the request's.
    DeviceRequest::Outcome ask(DeviceRequest &request, uint16_t command, uint8_t id, int timeoutMs,
                               const QByteArray &payload = QByteArray());
    // Says why a request got no answer (missing: the text for a silent controller, or the port
    // lost) and returns the exit code for it.
    int unanswered(DeviceRequest::Outcome outcome, const QString &missing) const;
    // Says that the port was lost and returns the exit code for it; after a signal, which closed
    // the port, it says nothing and returns the signal's code.
    int lost() const;

    // Runs the event loop until stopWaiting() or until milliseconds pass; true when stopped.
    bool wait(int milliseconds);
    void stopWaiting();

    // The device went away under the open port.
    bool isLost() const { return m_lost; }
    // The signal that closed the port (0: none).
    int stoppedBy() const { return m_stoppedBy; }
    QString portName() const { return m_portName; }

private:
    // Beyond a network line's own deadline, how long its open is waited for at most.
    static constexpr int kOpenGuardMs = 1000;

    bool awaitOpen(SerialManager &manager);
    void onPortLost();
    void onTerminationRequested(int signalNumber);

    QString m_portName;
    SerialCommunication m_comm;
    ReceiveChannel m_channel;
    QEventLoop *m_loop = nullptr;
    bool m_stopped = false;
    bool m_lost = false;
    int m_stoppedBy = 0;
};
