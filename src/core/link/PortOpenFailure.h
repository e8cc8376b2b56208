#pragma once

#include <QSerialPort>
#include <QString>

// Why a port would not open, in the terms a user can act on, and what to do about it. The direct
// try and the advice on permissions are a platform seam (PortOpenFailurePosix.cpp,
// PortOpenFailureWindows.cpp).
//
// The serial port reports one kind, PermissionError, both for a port the user may not open and
// for a port another program holds (its lock file, or an exclusive open). The two need
// different advice, so after a failed open the device is tried once more directly, and the
// system's own answer tells them apart.
class PortOpenFailure
{
public:
    enum Reason
    {
        None,         // the port opened
        NoPermission, // the user may not open the device
        Busy,         // another program holds the port, or another front door its claim (PortClaim)
        Gone,         // there is no such device (any more)
        OutOfFiles,   // the program has as many files open as the system lets it (ulimit -n)
        NotSerial,    // what is there is no serial device (a regular file, a FIFO, a folder)
        Other,        // anything else; the system's text says what
        // A network line's own ("tcp://HOST:PORT"); a server that serves another client is Busy.
        BadAddress,  // the name is not a well-formed address; the error says what to write
        UnknownHost, // the host name is not known
        NoServer,    // the host refused the connection: nothing listens at that port
        NoAnswer,    // nothing came back before the deadline
    };

    // The system's answer when the device was tried directly: 0 when it opened, an errno value
    // when not (ENOTTY: it opened, but is no terminal device; Windows' answers are told as the errno value of
    // the same meaning: access denied as EBUSY, for a port is always opened exclusively there), kNotProbed
    // where no direct try is possible.
    static constexpr int kNotProbed = -1;

    // The reason for a failed open of the port at location: a path, or a bare name of the
    // system's device folder ("ttyUSB0").
    static Reason after(QSerialPort::SerialPortError error, const QString &location);
    // The reason from the port's error kind and the direct try's answer.
    static Reason classify(QSerialPort::SerialPortError error, int probeErrno);
    // Opens the device at location for reading and writing and closes it again at once; its
    // answer as for classify.
    static int probe(const QString &location);

    // One sentence for the user: what went wrong with portName and what to do. Empty for None,
    // Other and BadAddress, where there is nothing to advise beyond the error's own text.
    static QString advice(Reason reason, const QString &portName);
    // How many files the program may have open at once (ulimit -n); 0 where unknown.
    static long openFileLimit();

private:
    // What lets a user open a device: a group on Linux; on Windows, the administrator.
    static QString noPermissionAdvice(const QString &portName);
};
