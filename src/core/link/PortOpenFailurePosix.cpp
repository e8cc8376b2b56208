#include "link/PortOpenFailure.h"

#include "link/DeviceFolder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int PortOpenFailure::probe(const QString &location)
{
    // A bare name is a device of the system's device folder, as for the serial port.
    const QString path = DeviceFolder::pathOf(location);
    // Not blocking on a modem line, never the controlling terminal; closing it while another
    // program holds it is not the last close, so that program's line is left as it was.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // A regular file or a FIFO opens as well, but holds no serial line.
    const int answer = ::isatty(fd) == 1 ? 0 : ENOTTY;
    ::close(fd);
    return answer;
}

QString PortOpenFailure::noPermissionAdvice(const QString &portName)
{
    return QStringLiteral("No permission for %1: join the dialout group, then log in again.").arg(portName);
}

long PortOpenFailure::openFileLimit()
{
    return ::sysconf(_SC_OPEN_MAX);
}
