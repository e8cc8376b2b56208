#pragma once

#include <QHostAddress>
#include <QTcpSocket>

#ifdef Q_OS_WIN

// Windows refuses a connection that finds the listening queue full instead of leaving it
// unanswered, so there is no such port on this machine: port() is 0, and a test that needs one
// skips on Windows.
class SilentServer
{
public:
    SilentServer() = default;
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    quint16 port() const { return 0; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:0"); }
};

#else

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A TCP port of this machine that never answers a new connection: a listening socket whose
// queue of connections is full, so that the kernel drops the first packet of every later
// connection and the connecting side waits for an answer that does not come, as it would for a
// server gone from the network.
class SilentServer
{
public:
    SilentServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        // One connection, never accepted, fills the queue.
        m_filler.connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
        if (m_filler.waitForConnected(2000))
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (m_listener >= 0)
            ::close(m_listener);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    // 0 when it could not be set up.
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
};

#endif
