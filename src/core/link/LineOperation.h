#pragma once

#include <memory>

#include <QMetaObject>
#include <QObject>

#include "protocol/FrameDispatcher.h"

class QIODevice;
class ReceiveChannel;
class ReceivedFrame;
class SerialCommunication;

// What every operation on a line is made of: the sender its requests go out through, the receive
// channel whose port they go to and whose frames answer them, and a dispatcher of its own that
// hands the operation only the answers it handles, each long enough for its layout.
//
//   operation --sender--> channel's port ~~~ devices
//   operation <--dispatcher()-- frameReceived --- channel <--readyRead, aboutToClose-- port
//
// The sender is the operation's own, or the front door's: then the front door's count of sent
// bytes includes the operation's requests, and the upgrade's state lives in the sender the
// window holds. The channel stays the caller's and must outlive the operation or be replaced
// first.
class LineOperation : public QObject
{
    Q_OBJECT

public:
    ~LineOperation() override;

    void setChannel(ReceiveChannel *channel);
    ReceiveChannel *channel() const { return m_channel; }

protected:
    explicit LineOperation(QObject *parent = nullptr);
    explicit LineOperation(SerialCommunication &sender, QObject *parent = nullptr);

    SerialCommunication &sender() { return m_sender; }
    const SerialCommunication &sender() const { return m_sender; }
    // Each checked frame of the channel goes through here, delivered directly: a frame is valid
    // only while it is handed over.
    FrameDispatcher &dispatcher() { return m_dispatcher; }
    // The channel's port, or null without a channel.
    QIODevice *port() const;
    bool isPortOpen() const;
    // Cuts the ties to the channel; a derived destructor calls it first, so that nothing reaches
    // an operation half destroyed.
    void detachChannel();

    // The channel's port closed while the channel read from it: its device went away.
    virtual void onPortLost() {}
    // The channel let go of an open port on purpose: it was closed, or another took its place.
    virtual void onPortDetached() {}

private:
    std::unique_ptr<SerialCommunication> m_ownSender;
    SerialCommunication &m_sender;
    ReceiveChannel *m_channel = nullptr;
    FrameDispatcher m_dispatcher;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_lostConnection;
    QMetaObject::Connection m_detachedConnection;
};
