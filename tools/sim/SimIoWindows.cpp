/*
 * Winsock side of SimIo, where the int descriptor carries a SOCKET value: recv and send go through
 * outcome(), which maps their return and WSAGetLastError into bytes, end of file, would-block or
 * the system's message text from lastError(). Sizes pass through chunkOf so they fit the int that
 * recv and send take. prepareSocket makes a socket non-blocking, not inherited and without Nagle's
 * delay; the remaining helpers name, refuse, shut down or close it.
 */
#include "sim/SimIo.h"

#include <QHostAddress>

#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

// Windows serves the line over TCP only: the simulator has no terminal or serial device there
// (SimLine says so), so every descriptor here is a socket.
namespace SimIo {

namespace {

SOCKET socketOf(int fd)
{
    return static_cast<SOCKET>(fd);
}

QString lastError()
{
    const int code = WSAGetLastError();
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // FormatMessageW allocates the text itself; trimmed drops surrounding whitespace, and a zero
    // length falls back to the numeric code.
    QString message = length > 0 ? QString::fromWCharArray(text, static_cast<int>(length)).trimmed()
                                 : QStringLiteral("Windows socket error %1").arg(code);
    LocalFree(text);
    return message;
}

Result outcome(int moved)
{
    Result result;
    if (moved > 0)
        result.bytes = moved;
    else if (moved == 0)
        result.endOfFile = true;
    else if (WSAGetLastError() == WSAEWOULDBLOCK)
        result.wouldBlock = true;
    else
        result.error = lastError();
    return result;
}

int chunkOf(qint64 size)
{
    // A larger size is cut to 2^30 bytes, e.g. a request for 3 GiB moves at most 1 GiB in this
    // call; the Result reports what actually moved.
    return static_cast<int>(qMin<qint64>(size, 1 << 30));
}

} // namespace

Result read(int fd, bool /*socket*/, char *data, qint64 size)
{
    return outcome(::recv(socketOf(fd), data, chunkOf(size), 0));
}

Result write(int fd, bool /*socket*/, const char *data, qint64 size)
{
    Result result = outcome(::send(socketOf(fd), data, chunkOf(size), 0));
    // As in the POSIX version, a send that moved nothing is reported as an error rather than an
    // end of file.
    if (result.endOfFile) {
        result.endOfFile = false;
        result.error = QStringLiteral("the line took no bytes");
    }
    return result;
}

void prepareSocket(int fd)
{
    u_long nonBlocking = 1;
    ::ioctlsocket(socketOf(fd), FIONBIO, &nonBlocking);
    // Clearing the inherit flag keeps programs the simulator starts from receiving the socket.
    SetHandleInformation(reinterpret_cast<HANDLE>(socketOf(fd)), HANDLE_FLAG_INHERIT, 0);
    const BOOL one = TRUE;
    ::setsockopt(socketOf(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

QString peerOf(int fd)
{
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getpeername(socketOf(fd), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("an unknown peer");
    const QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    const quint16 port = address.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

void refuseSocket(int fd, const char *text)
{
    // Best effort, never waiting: the socket is non-blocking already.
    ::send(socketOf(fd), text, static_cast<int>(std::strlen(text)), 0);
    ::closesocket(socketOf(fd));
}

void shutdownSocket(int fd)
{
    ::shutdown(socketOf(fd), SD_BOTH);
}

void closeSocket(int fd)
{
    ::closesocket(socketOf(fd));
}

} // namespace SimIo
