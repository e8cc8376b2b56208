#include "link/PortOpenFailure.h"

#include <QFile>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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

int PortOpenFailure::probe(const QString &location)
{
#ifdef Q_OS_UNIX
    // A bare name is a device of the system's device folder, as for the serial port.
    const QString path =
        location.startsWith(QLatin1Char('/')) ? location : QStringLiteral("/dev/") + location;
    // Not blocking on a modem line, never the controlling terminal; closing it while another
    // program holds it is not the last close, so that program's line is left as it was.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
#else
    Q_UNUSED(location);
    return kNotProbed;
#endif
}

QString PortOpenFailure::advice(Reason reason, const QString &portName)
{
    // Short enough for one line of the window's message list with a device name.
    switch (reason) {
    case NoPermission:
        return QStringLiteral("No permission for %1: join the dialout group, then log in again.")
            .arg(portName);
    case Busy:
        return QStringLiteral("%1 is busy: another program holds it; close that program first.")
            .arg(portName);
    case Gone:
        return QStringLiteral("No device at %1: plug the adapter in again, or choose another port.")
            .arg(portName);
    case OutOfFiles:
        return QStringLiteral("%1 could not be opened: the program is out of file descriptors (ulimit -n is "
                              "%2); raise the limit or open fewer ports at once.")
            .arg(portName)
            .arg(openFileLimit());
    case None:
    case Other:
        break;
    }
    return QString();
}

long PortOpenFailure::openFileLimit()
{
#ifdef Q_OS_UNIX
    return ::sysconf(_SC_OPEN_MAX);
#else
    return 0;
#endif
}
