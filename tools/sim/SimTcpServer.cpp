#include "sim/SimTcpServer.h"

#include "sim/SimIo.h"

SimTcpServer::SimTcpServer(QObject *parent) : QTcpServer(parent) {}

bool SimTcpServer::start(quint16 port)
{
    if (isListening())
        return true;
    // Once a port is taken, m_port wins over the argument, so start() after pause() returns to the
    // same port.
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
    SimIo::refuseSocket(fd, kBusyText);
}

void SimTcpServer::incomingConnection(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    SimIo::prepareSocket(fd);
    emit clientArrived(fd, SimIo::peerOf(fd));
}
