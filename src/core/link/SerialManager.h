#pragma once

#include <QObject>
#include <QSerialPort>
#include <QString>

#include "link/PortOpenFailure.h"

// The owner of one serial port object, and the name of the port the operator chose.
//
// The window and each single-port command use the one instance GetInstance() gives; a flashing
// station makes one of its own per line. A port name is remembered exactly while a port object
// exists; the object may be open or closed ("selected but closed": after a failed open, or after
// its device went away). Line settings are fixed: 19200 baud, 8 data bits, no parity, 1 stop
// bit, no flow control.
class SerialManager : public QObject
{
    Q_OBJECT

public:
    static constexpr qint32 kBaudRate = 19200;

    // A manager of its own, with no port yet (one per line of a station).
    explicit SerialManager(QObject *parent = nullptr);

    static SerialManager *GetInstance();
    // Destroys the single instance (closing its port); the next GetInstance makes a new one.
    static void DestroyInstance();

    ~SerialManager() override;

    // Makes a new port object for portName with the fixed settings and opens it. A failed open
    // leaves the object and the name in place.
    bool OpenPort(const QString &portName);
    // Where a port name leads: a bare name ("ttyUSB0") is a device of the system's device
    // folder, an absolute path is itself, and a relative path with a slash ("cw/line",
    // "./line") is a path from the current folder, made absolute.
    static QString portLocation(const QString &portName);
    // Opens the existing port object again. False, doing nothing, when no name is remembered or
    // the port is already open. Every open of a port goes through here, and each successful one
    // asks the driver for its low-latency mode (LowLatencyMode).
    bool ReopenPort();
    // Closes and releases the port object and forgets the name. Always true.
    bool ClosePort();
    bool HasPortName() const { return !m_portName.isEmpty(); }
    QSerialPort *GetPort() const { return m_port; }
    QString portName() const { return m_portName; }

    // The reason of the last failed open, as the system gave it (empty after a success), its
    // kind (NoError after a success), and what it means for the user (None after a success).
    QString lastError() const { return m_lastError; }
    QSerialPort::SerialPortError lastOpenError() const { return m_lastOpenError; }
    PortOpenFailure::Reason openFailure() const { return m_openFailure; }

signals:
    // The device went away under the open port (adapter pulled, far end of a pseudo-terminal
    // closed). The port object has been closed and stays remembered, so its return can
    // reopen it.
    void portLost();

private:
    void onPortError(QSerialPort::SerialPortError error);

    QString m_portName;
    QSerialPort *m_port = nullptr;
    QString m_lastError;
    QSerialPort::SerialPortError m_lastOpenError = QSerialPort::NoError;
    PortOpenFailure::Reason m_openFailure = PortOpenFailure::None;
};
