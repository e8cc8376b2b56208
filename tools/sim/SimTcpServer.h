#pragma once

#include <QString>
#include <QTcpServer>

// The simulator's line served on a TCP port of this machine (127.0.0.1), as a serial device
// server serves its serial port over the network: one client at a time. A second client is told
// so in one line of text and closed at once, as such servers do.
class SimTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    static constexpr const char *kBusyText = "zoviz-sim: the line is in use by another client\r\n";

    explicit SimTcpServer(QObject *parent = nullptr);

    // Listens on 127.0.0.1:port; 0 takes a free port, which later starts keep.
    bool start(quint16 port);
    // Stops listening (the line is unplugged); start() listens again on the same port.
    void pause() { close(); }
    quint16 port() const { return m_port; }
    // "tcp://127.0.0.1:PORT": what a client opens.
    QString address() const;

    // Whether a client is being served: the next one is refused.
    void setServing(bool serving) { m_serving = serving; }

signals:
    // A client connected and is to be served: fd is its socket, non-blocking, and now the
    // receiver's to close. peer: "127.0.0.1:40122".
    void clientArrived(int fd, const QString &peer);
    void clientRefused(const QString &peer);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    quint16 m_port = 0;
    bool m_serving = false;
};
