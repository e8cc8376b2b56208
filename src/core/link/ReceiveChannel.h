#pragma once

#include <cstdint>

#include <QObject>
#include <QPointer>

#include "protocol/FrameDispatcher.h"
#include "protocol/ReceiveBuffer.h"
#include "protocol/ReceivedFrame.h"

class QIODevice;

// The receive side of one port, the one read loop of every front door: whatever the port
// delivers is buffered, cut into checked frames and handed on in stream order, first to the
// handler the dispatcher holds for the frame's command, then to frameReceived. It also tells
// when the port closes under it: the device went away, or its removal closed it.
//
//   port --readyRead--> receive(): read all --> ReceiveBuffer --frames--> dispatcher, frameReceived
//   port --aboutToClose--------------------------------------------------> portLost
//
// The port stays its owner's. Closing it on purpose is done after setPort(nullptr), so that
// only a close nobody here asked for reads as a loss.
class ReceiveChannel : public QObject
{
    Q_OBJECT

public:
    explicit ReceiveChannel(QObject *parent = nullptr);
    ~ReceiveChannel() override;

    // Reads from port from now on (null: from nothing). Bytes left from an earlier port stay in
    // the buffer and are scanned with the first bytes of the next one, as on one line.
    void setPort(QIODevice *port);
    QIODevice *port() const { return m_port.data(); }
    bool isOpen() const;

    // The handlers a front door plugs in, by command.
    FrameDispatcher &dispatcher() { return m_dispatcher; }

    // One receive pass: reads everything the port has, then cuts and hands over every complete
    // frame. Runs on the port's readyRead; the bytes are scanned even when nothing new came.
    void receive();

    // A receive pass now, after asking the port for what the system holds for it: what came while
    // the process was busy is read before the event loop would read it.
    void receivePending();

    // Bytes read from ports since the channel was made.
    quint64 receivedBytes() const { return m_receivedBytes; }

signals:
    // Every checked frame, after its dispatcher handler. The frame is valid only while the
    // signal is delivered, so receivers connect directly.
    void frameReceived(const ReceivedFrame &frame);
    // After a pass, with the number of bytes it read (0 when the port had none).
    void passed(qint64 bytesRead);
    // The port closed while the channel read from it; isOpen() is false already.
    void portLost();
    // setPort() let go of an open port: it is being closed on purpose, or another takes its place.
    void portDetached();

private:
    void disconnectPort();
    void onAboutToClose();

    QPointer<QIODevice> m_port;
    QMetaObject::Connection m_readConnection;
    QMetaObject::Connection m_closeConnection;
    ReceiveBuffer m_buffer;
    FrameDispatcher m_dispatcher;
    quint64 m_receivedBytes = 0;
    bool m_closing = false; // portLost is being told
    // Reads go into one fixed block, so that a busy line does not allocate per read.
    char m_block[4096];
};
