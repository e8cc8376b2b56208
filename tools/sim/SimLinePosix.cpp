/*
 * Opens the simulator's line on POSIX: either a fresh pseudo-terminal, whose master becomes m_fd
 * and whose slave stays open in m_slaveFd, or an existing character device named by path. A
 * successful open leaves the descriptor non-blocking and close-on-exec, terminals in raw mode,
 * m_path set and m_error cleared. Every failure goes through fail(), which records the error with
 * errno's text and closes whatever was opened, so a failed open leaves the line closed. Both open
 * calls first close any line held before.
 */
#include "sim/SimLine.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool makeRaw(int fd, speed_t speed)
{
    termios settings;
    if (::tcgetattr(fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver; cfmakeraw does not
    // set them.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    // B0 means keep the current speed, which is what the master side of a pseudo-terminal is
    // given.
    if (speed != B0) {
        ::cfsetispeed(&settings, speed);
        ::cfsetospeed(&settings, speed);
    }
    return ::tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool setFlags(int fd)
{
    const int status = ::fcntl(fd, F_GETFL);
    const int descriptor = ::fcntl(fd, F_GETFD);
    // Both flag words are read before either is set; a failing fcntl returns -1 and fails the
    // whole check.
    return status >= 0 && descriptor >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

#ifdef ZOVIZ_HAVE_PSEUDO_TERMINALS
// The slave's path: ptsname_r where the C library has it (glibc, recent macOS), else ptsname,
// which is safe here as the simulator runs one thread.
QByteArray slaveName(int master)
{
#ifdef ZOVIZ_HAVE_PTSNAME_R
    char name[128] = {};
    return ::ptsname_r(master, name, sizeof name) == 0 ? QByteArray(name) : QByteArray();
#else
    const char *name = ::ptsname(master);
    return name != nullptr ? QByteArray(name) : QByteArray();
#endif
}
#endif

speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        // Any other rate, e.g. 14400 or 250000, maps to B0, which openDevice reports as a speed a
        // device cannot be set to.
        return B0;
    }
}

} // namespace

SimLine::~SimLine()
{
    close();
}

bool SimLine::fail(const QString &what)
{
    // Takes errno's text before close(), whose own system calls could change errno.
    m_error = QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
    close();
    return false;
}

bool SimLine::isPseudoTerminalName(const QString &path)
{
    // /dev/pts/N on Linux and the BSDs, /dev/ttysN on macOS.
    static const QRegularExpression name(QStringLiteral("^/dev/(pts/|ttys)[0-9]+$"));
    return name.match(path).hasMatch();
}

bool SimLine::openPseudoTerminal()
{
    close();
#ifdef ZOVIZ_HAVE_PSEUDO_TERMINALS
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot open a pseudo-terminal"));
    if (::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
        return fail(QStringLiteral("cannot unlock the pseudo-terminal"));
    const QByteArray name = slaveName(m_fd);
    if (name.isEmpty())
        return fail(QStringLiteral("cannot name the pseudo-terminal"));
    if (!setFlags(m_fd) || !makeRaw(m_fd, B0))
        return fail(QStringLiteral("cannot set up the pseudo-terminal"));

    m_slaveFd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_slaveFd < 0)
        return fail(QStringLiteral("cannot open %1").arg(QString::fromLocal8Bit(name)));
    // The line discipline sits on the slave side: this is what keeps bytes untranslated.
    if (!makeRaw(m_slaveFd, B19200))
        return fail(QStringLiteral("cannot set %1 raw").arg(QString::fromLocal8Bit(name)));
    m_path = QString::fromLocal8Bit(name);
    m_error.clear();
    return true;
#else
    m_error = QStringLiteral("this system has no pseudo-terminals; serve a serial device with --port PATH");
    return false;
#endif
}

bool SimLine::openDevice(const QString &path, int baud)
{
    close();
    // A baud of 0 or below means 19200; e.g. 115200 gives B115200, while 14400 gives B0 and fails
    // before anything is opened.
    const speed_t speed = speedFor(baud > 0 ? baud : 19200);
    if (speed == B0) {
        m_error = QStringLiteral("%1 baud is not a speed a serial device can be set to").arg(baud);
        return false;
    }
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot open %1").arg(path));
    // Replies written into a file, a pipe or a socket would change what is there: a line is a
    // character device (a serial port, a pseudo-terminal's end).
    struct stat status = {};
    if (::fstat(m_fd, &status) != 0)
        return fail(QStringLiteral("cannot open %1").arg(path));
    if (!S_ISCHR(status.st_mode)) {
        close();
        m_error = QStringLiteral("cannot serve %1: it is %2, not a serial device")
                      .arg(path, S_ISFIFO(status.st_mode)   ? QStringLiteral("a FIFO")
                                 : S_ISSOCK(status.st_mode) ? QStringLiteral("a socket")
                                 : S_ISBLK(status.st_mode)  ? QStringLiteral("a block device")
                                                            : QStringLiteral("a regular file"));
        return false;
    }
    // Only a terminal gets raw mode and a speed; another character device is served as it is.
    if (::isatty(m_fd) && !makeRaw(m_fd, speed))
        return fail(QStringLiteral("cannot set up %1").arg(path));
    m_path = path;
    m_error.clear();
    return true;
}

void SimLine::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_slaveFd >= 0)
        ::close(m_slaveFd);
    // Resetting both descriptors lets close() run twice, from fail() and again from the
    // destructor, without closing anything again; m_error is kept, so the message fail() set
    // survives.
    m_fd = -1;
    m_slaveFd = -1;
    m_path.clear();
}
