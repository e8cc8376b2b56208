#pragma once

#include <QString>
#include <QTcpServer>

// The simulator's line served on a TCP port of this machine (127.0.0.1), as a serial device
// server serves its serial port over the network. It hands each client that connects to the
// simulator, which serves one at a time: a second one is refuse()d, told so in one line of text
// and closed at once, as such servers do.
class SimTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr const char *kBusyText = "zoviz-sim: the line is in use by another client\r\n";

    explicit SimTcpServer(QObject *parent = nullptr);

    // Tells a client that it is not served and closes its socket.
    static void refuse(int fd);

    // Listens on 127.0.0.1:port; 0 takes a free port, which later starts keep.
    bool start(quint16 port);
    // Stops listening (the line is unplugged); start() listens again on the same port.
    void pause() { close(); }
    quint16 port() const { return m_port; }
    // "tcp://127.0.0.1:PORT": what a client opens.
    QString address() const;

signals:
    // A client connected: fd is its socket, non-blocking, and now the receiver's to serve or
    // refuse(). peer: "127.0.0.1:40122".
    void clientArrived(int fd, const QString &peer);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    quint16 m_port = 0;
};
