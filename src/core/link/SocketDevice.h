#pragma once

#include <QIODevice>
#include <QPointer>

class QAbstractSocket;

// The device of a network line: a QIODevice over the line's socket that is open exactly while a
// connection stands and has settled.
//
// A socket is "open" from the moment it starts to connect and closes itself when a try fails, so
// the receive channel and the request sender, which hold one device for the line's life, would
// see every try to reconnect as a port that opened and was lost again. This device opens only
// when the line says the connection is usable, and closes (aboutToClose) only when that
// connection is over. Reads and writes go straight to the socket.
class SocketDevice : public QIODevice
{
    Q_OBJECT

public:
    SocketDevice(QAbstractSocket &socket, QObject *parent);

    // Opens for reading and writing through the socket, which must be connected.
    bool openOnSocket();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QAbstractSocket &m_socket;
};
