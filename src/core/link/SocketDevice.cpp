#include "link/SocketDevice.h"

#include <QAbstractSocket>

namespace {

// On Windows a socket's wait can fail for no reason of the connection's, and a failed wait closes
// the socket: a line would be lost for nothing. There nothing waits here; what the socket holds
// is read all the same, and the event loop brings the rest.
#ifdef Q_OS_WIN
constexpr bool kWaitsOnTheSocket = false;
#else
constexpr bool kWaitsOnTheSocket = true;
#endif

} // namespace

SocketDevice::SocketDevice(QAbstractSocket &socket, QObject *parent) : QIODevice(parent), m_socket(socket)
{
    connect(&m_socket, &QIODevice::readyRead, this, [this]() {
        if (isOpen())
            emit readyRead();
    });
    connect(&m_socket, &QIODevice::bytesWritten, this, [this](qint64 bytes) {
        if (isOpen())
            emit bytesWritten(bytes);
    });
}

bool SocketDevice::openOnSocket()
{
    if (isOpen() || m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    // Unbuffered: what the socket holds is what there is to read, with nothing kept here.
    return open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 SocketDevice::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + (isOpen() ? m_socket.bytesAvailable() : 0);
}

qint64 SocketDevice::bytesToWrite() const
{
    return isOpen() ? m_socket.bytesToWrite() : 0;
}

bool SocketDevice::waitForReadyRead(int msecs)
{
    return kWaitsOnTheSocket && isOpen() && m_socket.waitForReadyRead(msecs);
}

bool SocketDevice::waitForBytesWritten(int msecs)
{
    return kWaitsOnTheSocket && isOpen() && m_socket.waitForBytesWritten(msecs);
}

qint64 SocketDevice::readData(char *data, qint64 maxSize)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
        return -1;
    return m_socket.read(data, maxSize);
}

qint64 SocketDevice::writeData(const char *data, qint64 size)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return -1;
    return m_socket.write(data, size);
}
