#pragma once

#include <QSerialPort>
#include <QString>

#include "link/Line.h"

// A line on a serial port: a QSerialPort at the controllers' fixed settings (19200 baud, 8 data
// bits, no parity, 1 stop bit, no flow control), locked while open as the serial port locks it,
// and asked for its driver's low-latency mode on every open (LowLatencyMode). It is opened by the
// device its name leads to at the time (a link re-pointed meanwhile leads to its new device), and
// keeps the name as the user spelt it for everything else.
//
// When its device goes away (an adapter pulled, the far end of a pseudo-terminal closed), the
// port reports the same error on every turn of the event loop while it stays open: the first
// one closes it and tells lost().
class SerialLine : public Line
{
    Q_OBJECT

public:
    explicit SerialLine(const QString &portName, QObject *parent = nullptr);
    ~SerialLine() override;

    // Where a port name leads: a bare name ("ttyUSB0") is a device of the system's device
    // folder, an absolute path is itself, and a relative path with a slash ("cw/line",
    // "./line") is a path from the current folder, made absolute.
    static QString location(const QString &portName);
    // The device the port name leads to, what the line opens and locks: its location with links
    // resolved ("/dev/serial/by-id/usb-…" and "./line" lead to "/dev/ttyUSB0" and "/dev/pts/4"),
    // so that the lock is the device's own however the port is spelt, and named as other serial
    // tools name it (LCK..ttyUSB0). The location itself where it leads nowhere (yet).
    static QString deviceLocation(const QString &portName);

    QIODevice *device() const override { return m_port; }
    QSerialPort *serialPort() const override { return m_port; }
    qint32 baudRate() const override { return m_port->baudRate(); }

    bool open() override;
    void close() override;

private:
    void onPortError(QSerialPort::SerialPortError error);

    QSerialPort *m_port; // a child, so that Line::of finds the line
};
