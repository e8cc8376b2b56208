#pragma once

#include <cstdint>

#include <QObject>
#include <QString>

#include "protocol/FrameDispatcher.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/SerialCommunication.h"

class QEventLoop;
class QSerialPort;

// The open port of one command, reached through the single SerialManager with the window's line
// settings, and the wait for answers: the event loop runs until a reply handler says it has what
// it needs, or the time is up. Nothing here waits without a limit.
class PortSession : public QObject
{
public:
    PortSession();
    ~PortSession() override;

    // Opens the port. On failure it prints the system's reason (with a hint where the user
    // lacks the right to the port) and returns false: exit code 5.
    bool open(const QString &portName);
    QSerialPort *port() const;
    SerialCommunication &comm() { return m_comm; }

    // Routes the answers the port delivers to the handlers set here (after startReading). A
    // command whose answers someone else reads (the upgrade driver) never starts reading.
    FrameDispatcher &dispatcher() { return m_dispatcher; }
    void startReading();

    // Runs the event loop until stopWaiting() or until milliseconds pass; true when stopped.
    bool wait(int milliseconds);
    void stopWaiting();

    // The device went away under the open port.
    bool isLost() const { return m_lost; }
    QString portName() const { return m_portName; }

private:
    void onReadyRead();
    void onPortLost();

    QString m_portName;
    SerialCommunication m_comm;
    ReceiveBuffer m_receive;
    FrameDispatcher m_dispatcher;
    QEventLoop *m_loop = nullptr;
    bool m_stopped = false;
    bool m_lost = false;
};
