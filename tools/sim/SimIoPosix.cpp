/*
 * POSIX side of SimIo: reads and writes retry on EINTR and pass the system call's return to
 * outcome(), which turns it into exactly one of bytes, end of file, would-block or an errno
 * message. Sockets are written with send() and MSG_NOSIGNAL, so a client that has gone yields an
 * error instead of SIGPIPE. The other helpers set up, name, refuse, shut down and close a socket
 * descriptor.
 */
#include "sim/SimIo.h"

#include <QHostAddress>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SimIo {

namespace {

// Relies on errno still holding the failed call's error, so it is called straight after read,
// write or send.
Result outcome(ssize_t moved)
{
    Result result;
    if (moved > 0)
        result.bytes = moved;
    else if (moved == 0)
        result.endOfFile = true;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        result.wouldBlock = true;
    else
        result.error = QString::fromLocal8Bit(std::strerror(errno));
    return result;
}

} // namespace

Result read(int fd, bool /*socket*/, char *data, qint64 size)
{
    ssize_t got;
    do
        got = ::read(fd, data, static_cast<size_t>(size));
    while (got < 0 && errno == EINTR);
    return outcome(got);
}

Result write(int fd, bool socket, const char *data, qint64 size)
{
    ssize_t written;
    do
        written = socket ? ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL)
                         : ::write(fd, data, static_cast<size_t>(size));
    while (written < 0 && errno == EINTR);
    Result result = outcome(written);
    // Zero bytes written is no end of file for a writer: it becomes an error, so a write reports
    // bytes, would-block or a failure.
    if (result.endOfFile) {
        result.endOfFile = false;
        result.error = QStringLiteral("the line took no bytes");
    }
    return result;
}

void prepareSocket(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

QString peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("an unknown peer");
    const QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    // The port sits in sockaddr_in6 or sockaddr_in depending on the family, hence the branch;
    // ntohs turns it from network to host byte order.
    const quint16 port = address.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

void refuseSocket(int fd, const char *text)
{
    // Best effort: a client that has gone already reads nothing.
    ::send(fd, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void shutdownSocket(int fd)
{
    ::shutdown(fd, SHUT_RDWR);
}

void closeSocket(int fd)
{
    ::close(fd);
}

} // namespace SimIo
