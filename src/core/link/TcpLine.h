#pragma once

#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "link/Line.h"
#include "link/TcpAddress.h"

class SocketDevice;

// A line reached over the network: the raw TCP port of a serial device server, named
// "tcp://HOST:PORT". The server passes bytes to its serial port and back unchanged, so the frames
// are the same as on a serial port; what is not the same is that the PC sets no line settings
// (the server's serial port has its own) and holds no lock: whether a second client may connect
// is the server's choice.
//
// Opening it connects without blocking:
//
//   open() --host lookup, connect (kConnectTimeoutMs)--> connected --kSettleMs--> open
//                      refused, unknown host, no answer: failed
//                                                   closed by the server at once: failed (busy)
//
// A server that serves one client at a time accepts a second one and closes it at once, often
// after a line of text that says why; so the line is taken as open only once the connection has
// stood for kSettleMs, and the text is kept in the reason. Once open, a connection the server
// closes, or one that goes silent (TcpKeepAlive), is a lost line: it is tried again by whoever
// owns the line, as no list of ports will ever announce its return.
class TcpLine : public Line
{
    Q_OBJECT

public:
    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kSettleMs = 150;

    explicit TcpLine(const QString &name, QObject *parent = nullptr);
    ~TcpLine() override;

    const TcpAddress &address() const { return m_address; }

    QIODevice *device() const override;
    bool isListed() const override { return false; }

    bool open() override;
    void close() override;
    bool isOpening() const override { return m_opening; }

private:
    void onConnected();
    void onSettled();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onDeadline();
    void fail(PortOpenFailure::Reason reason, const QString &error);
    void loseConnection(const QString &reason);
    // What the server said before it closed a connection at once, where it is text.
    QString serverText();

    TcpAddress m_address;
    QTcpSocket m_socket;
    SocketDevice *m_device; // a child, so that Line::of finds the line
    QTimer m_deadline;
    QTimer m_settle;
    bool m_opening = false;
    bool m_inOpen = false; // open() is running: its return value tells the outcome
};
