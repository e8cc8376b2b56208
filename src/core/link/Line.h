#pragma once

#include <memory>

#include <QObject>
#include <QSerialPort>
#include <QString>

#include "link/PortOpenFailure.h"

class QIODevice;

// The seam between the link and what carries its bytes. A line is opened from its name: a
// serial port ("ttyUSB0", "COM3", "/dev/serial/by-id/...", a pseudo-terminal's path) is a
// SerialLine, a network line ("tcp://HOST:PORT", a serial device server's raw TCP port) is a
// TcpLine. Everything above reads and writes device(), one QIODevice that stays the same for the
// line's life, open exactly while bytes can cross; what only a serial port has (its line
// settings, its lock, low-latency mode) is reached through serialPort(), which is null on a
// network line.
//
// Opening a serial port is done when open() returns. Connecting to a server takes a moment, so
// a network line may still be opening when open() returns false: isOpening() says so, and
// openFinished() brings the outcome. Nothing waits without a deadline.
//
//   open() --> true: open | false, !isOpening(): failed (lastError, openFailure)
//                         | false,  isOpening(): ... openFinished(opened)
//   open, and the device goes away --> device() closes (aboutToClose), then lost()
//
// A line is not destroyed from inside one of its own signals (or its device's): its socket or
// port is still at work below them. A receiver that would let go of the line queues that.
class Line : public QObject
{
    Q_OBJECT

public:
    // The line portName names.
    static std::unique_ptr<Line> forName(const QString &portName);
    // The line whose device() this is; null for any other device (a test's buffer).
    static Line *of(const QIODevice *device);

    ~Line() override;

    // The name it was made from.
    QString name() const { return m_name; }
    virtual QIODevice *device() const = 0;
    // The serial port, on a serial line; null on a network line.
    virtual QSerialPort *serialPort() const { return nullptr; }
    // The line's speed where the PC sets it (a serial port's); 0 where it is set elsewhere (the
    // serial side of a device server).
    virtual qint32 baudRate() const { return 0; }
    // Whether a list of ports tells of this line's return after it went away (a serial port's
    // device node comes back). A network line's return is found only by trying to connect again.
    virtual bool isListed() const { return true; }

    // Opens the line. False, doing nothing, while it is open or opening.
    virtual bool open() = 0;
    // Closes the line, or ends an open still under way (no openFinished follows); on purpose,
    // so no lost() either.
    virtual void close() = 0;
    bool isOpen() const;
    virtual bool isOpening() const { return false; }

    // Why the last open failed, as the system said it (empty after a success), and what it means
    // for the user (None after a success).
    QString lastError() const { return m_lastError; }
    PortOpenFailure::Reason openFailure() const { return m_openFailure; }
    // Why the line was last lost, where there is more to say than that its device went away (a
    // connection closed by the server, or gone silent); empty while it is open.
    QString lossReason() const { return m_lossReason; }

signals:
    // A pending open has ended.
    void openFinished(bool opened);
    // The device went away under the open line; device() is closed already, and the line stays
    // as it is, to be opened again.
    void lost();

protected:
    explicit Line(const QString &name, QObject *parent = nullptr);
    // The one place an open's outcome is kept.
    void setOpenOutcome(PortOpenFailure::Reason failure, const QString &error = QString());
    void setLossReason(const QString &reason) { m_lossReason = reason; }

private:
    QString m_name;
    QString m_lastError;
    QString m_lossReason;
    PortOpenFailure::Reason m_openFailure = PortOpenFailure::None;
};
