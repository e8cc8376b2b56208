#include "sim/SimTcpServer.h"

#include <QHostAddress>

#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return QStringLiteral("an unknown peer");
    const QHostAddress host(reinterpret_cast<const sockaddr *>(&address));
    const quint16 port = address.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6 *>(&address)->sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in *>(&address)->sin_port);
    return QStringLiteral("%1:%2").arg(host.toString()).arg(port);
}

} // namespace

SimTcpServer::SimTcpServer(QObject *parent) : QTcpServer(parent) {}

bool SimTcpServer::start(quint16 port)
{
    if (isListening())
        return true;
    if (!listen(QHostAddress::LocalHost, m_port != 0 ? m_port : port))
        return false;
    m_port = serverPort();
    return true;
}

QString SimTcpServer::address() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port);
}

void SimTcpServer::refuse(int fd)
{
    // Best effort: a client that has gone already reads nothing.
    ::send(fd, kBusyText, std::strlen(kBusyText), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close(fd);
}

void SimTcpServer::incomingConnection(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    // Answers leave at once, each as the line lets it go.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    emit clientArrived(fd, peerOf(fd));
}
