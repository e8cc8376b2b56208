#include "link/PortOpenFailure.h"

#include <cerrno>

#include "link/TcpAddress.h"

PortOpenFailure::Reason PortOpenFailure::after(QSerialPort::SerialPortError error, const QString &location)
{
    if (error == QSerialPort::NoError)
        return None;
    // A missing device needs no second try. A permission error may be the lock another program
    // keeps, and any other kind may be a program out of file descriptors: the direct try tells.
    if (error == QSerialPort::DeviceNotFoundError)
        return classify(error, kNotProbed);
    return classify(error, probe(location));
}

PortOpenFailure::Reason PortOpenFailure::classify(QSerialPort::SerialPortError error, int probeErrno)
{
    if (error == QSerialPort::NoError)
        return None;
    if (error == QSerialPort::DeviceNotFoundError)
        return Gone;
    switch (probeErrno) {
    case EACCES:
    case EPERM:
        return NoPermission;
    case EBUSY:
        return Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Gone;
    case EMFILE:
    case ENFILE:
        return OutOfFiles;
    case ENOTTY:
    case EISDIR:
        return NotSerial;
    default:
        break;
    }
    if (error != QSerialPort::PermissionError)
        return Other;
    // The device opens directly, so what refused was the lock another program keeps on it.
    if (probeErrno == 0)
        return Busy;
    return NoPermission;
}

QString PortOpenFailure::advice(Reason reason, const QString &portName)
{
    // Short enough for one line of the window's message list with a device name.
    switch (reason) {
    case NoPermission:
        return noPermissionAdvice(portName);
    case Busy:
        if (TcpAddress::isTcpName(portName))
            return QStringLiteral("The server at %1 serves another client: close that connection first.")
                .arg(portName);
        return QStringLiteral("%1 is busy: another program or window holds it; close it there first.")
            .arg(portName);
    case Gone:
        return QStringLiteral("No device at %1: plug the adapter in again, or choose another port.")
            .arg(portName);
    case OutOfFiles:
        return QStringLiteral("%1 could not be opened: the program is out of file descriptors (ulimit -n is "
                              "%2); raise the limit or open fewer ports at once.")
            .arg(portName)
            .arg(openFileLimit());
    case NotSerial:
        return QStringLiteral("%1 is not a serial device: choose a serial port, or a link to one.")
            .arg(portName);
    case UnknownHost:
        return QStringLiteral("The host of %1 is not known: check its name, or give its IP address.")
            .arg(portName);
    case NoServer:
        return QStringLiteral("Nothing listens at %1: check the address and the port, and that the serial "
                              "device server is on.")
            .arg(portName);
    case NoAnswer:
        return QStringLiteral("%1 does not answer: check the address, the network and that the serial "
                              "device server is on.")
            .arg(portName);
    case None:
    case Other:
    case BadAddress:
        break;
    }
    return QString();
}
