#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QSerialPort>
#include <QString>

#include "link/Line.h"
#include "link/PortClaim.h"
#include "link/PortOpenFailure.h"

class QIODevice;

// The owner of one line (a serial port, or a network line "tcp://HOST:PORT": Line), and the name
// of the port the operator chose.
//
// The window and each single-port command use the one instance GetInstance() gives; a flashing
// station makes one of its own per line. A port name is remembered exactly while a line exists;
// the line may be open or closed ("selected but closed": after a failed open, or after its
// device went away), and a network line may still be connecting (isOpening()). A serial port's
// settings are fixed: 19200 baud, 8 data bits, no parity, 1 stop bit, no flow control.
//
// Every open first claims the port (PortClaim) in the name of the manager's holder: a port another
// front door holds, in this process or another, is never opened, and the open fails as Busy with
// who holds it. The claim is let go when the line closes, when an open fails or is stopped, and
// with the manager; a line that was open and whose device went away keeps it while it is
// remembered, as its owner will open it again.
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

    // Makes a new line for portName and opens it (ReopenPort). A failed open leaves the line and
    // the name in place.
    bool OpenPort(const QString &portName);
    // Where a port name leads: a bare name ("ttyUSB0") is a device of the system's device
    // folder, an absolute path is itself, a relative path with a slash ("cw/line", "./line") is
    // a path from the current folder, made absolute, and a network line is its name.
    static QString portLocation(const QString &portName);
    // What tells two spellings of one port apart from two ports: a serial port is the device its
    // name leads to ("ttyUSB0", "/dev/ttyUSB0" and a link to it are one port), a network line its
    // host, without regard to case, and its port number.
    static QString portIdentity(const QString &portName);

    // Who this manager's claims name as the port's holder: its front door and program ("zoviz",
    // "zoviz-cli upgrade"; empty: the application's name). Unset, the process's default holder.
    void setHolder(PortClaim::Role role, const QString &program = QString());
    // The holder of every manager that names none itself; at first the command line.
    static void setDefaultHolder(PortClaim::Role role, const QString &program = QString());
    PortClaim::Holder holder() const;
    // Opens the existing line again. False, doing nothing, when no name is remembered or the
    // line is open or opening. Every open goes through here. True when the line is open now;
    // false with isOpening() when a network line is still connecting: openFinished() follows.
    bool ReopenPort();
    // Ends an open still under way; the line stays selected but closed.
    void StopOpening();
    // Closes and releases the line and forgets the name. Always true.
    bool ClosePort();
    bool HasPortName() const { return !m_portName.isEmpty(); }
    // The line's device: the serial port itself, or the network line's connection. Null when no
    // port is selected.
    QIODevice *GetPort() const;
    // The serial port, where the line is one; null for a network line and with no port selected.
    QSerialPort *serialPort() const;
    Line *line() const { return m_line.get(); }
    QString portName() const { return m_portName; }
    bool isOpen() const { return m_line != nullptr && m_line->isOpen(); }
    bool isOpening() const { return m_line != nullptr && m_line->isOpening(); }

    // The reason of the last failed open, as the system gave it (empty after a success), and
    // what it means for the user (None after a success); for a serial port also its kind of
    // error (NoError after a success, and on a network line).
    QString lastError() const;
    PortOpenFailure::Reason openFailure() const;
    QSerialPort::SerialPortError lastOpenError() const;
    // Why the line was lost, where it says more than that its device went away (a network
    // line's connection closed by the server, or gone silent); empty otherwise.
    QString lossReason() const;
    // Who held the port when the last open was refused for its claim; empty after any other
    // outcome, and once the port is closed.
    std::optional<PortClaim::Holder> claimHolder() const;

signals:
    // A pending open (isOpening()) has ended, opened or not. Emitted from inside the line's own
    // handling: a receiver that would close the port (ClosePort) queues that.
    void openFinished(bool opened);
    // The device went away under the open line (adapter pulled, far end of a pseudo-terminal
    // closed, connection closed by the server). The line has been closed and stays remembered,
    // so its return can reopen it.
    void portLost();

private:
    void onOpenFinished(bool opened);
    // After an open that failed: the claim goes, unless it is kept for a lost line.
    void releaseUnusedClaim();

    QString m_portName;
    std::unique_ptr<Line> m_line;
    PortClaim m_claim;
    std::optional<PortClaim::Role> m_holderRole;
    QString m_holderProgram;
    // The claim's refusal, or why it could not be taken (Other), for the last open.
    PortOpenFailure::Reason m_claimFailure = PortOpenFailure::None;
    // The line has been open under its claim: a loss keeps the claim.
    bool m_claimUsed = false;
};
