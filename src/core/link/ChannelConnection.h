#pragma once

#include <QMetaObject>
#include <QObject>

#include "link/ReceiveChannel.h"

// The two connections an exchange keeps to the receive channel it runs on: every frame,
// delivered directly (a frame is valid only while it is delivered), and the loss of the port.
// Attaching to another channel, or to none, cuts both first.
class ChannelConnection
{
public:
    ChannelConnection() = default;
    ~ChannelConnection() { detach(); }
    ChannelConnection(const ChannelConnection &) = delete;
    ChannelConnection &operator=(const ChannelConnection &) = delete;

    template <typename Receiver>
    void attach(ReceiveChannel *channel, Receiver *receiver, void (Receiver::*onFrame)(const ReceivedFrame &),
                void (Receiver::*onPortLost)())
    {
        detach();
        if (channel == nullptr)
            return;
        m_frame = QObject::connect(channel, &ReceiveChannel::frameReceived, receiver, onFrame,
                                   Qt::DirectConnection);
        m_lost = QObject::connect(channel, &ReceiveChannel::portLost, receiver, onPortLost);
    }

    void detach()
    {
        QObject::disconnect(m_frame);
        QObject::disconnect(m_lost);
    }

private:
    QMetaObject::Connection m_frame;
    QMetaObject::Connection m_lost;
};
