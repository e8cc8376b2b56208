/*
 * Ties an operation to one receive channel at a time, routing frames to its dispatcher and port
 * loss or detachment to its virtual hooks.
 */
#include "link/LineOperation.h"

#include <QIODevice>

#include "link/ReceiveChannel.h"
#include "protocol/SerialCommunication.h"

// m_ownSender is declared before m_sender, so it exists when the reference binds to it.
LineOperation::LineOperation(QObject *parent)
    : QObject(parent), m_ownSender(std::make_unique<SerialCommunication>()), m_sender(*m_ownSender)
{
}

LineOperation::LineOperation(SerialCommunication &sender, QObject *parent) : QObject(parent), m_sender(sender)
{
}

LineOperation::~LineOperation()
{
    detachChannel();
}

void LineOperation::setChannel(ReceiveChannel *channel)
{
    // Cutting the old connections first means only one channel reaches this operation.
    detachChannel();
    m_channel = channel;
    if (channel == nullptr)
        return;
    // Direct, since a frame is valid only while it is handed over.
    m_frameConnection = connect(
        channel, &ReceiveChannel::frameReceived, this,
        [this](const ReceivedFrame &frame) { m_dispatcher.dispatch(frame); }, Qt::DirectConnection);
    m_lostConnection = connect(channel, &ReceiveChannel::portLost, this, [this]() { onPortLost(); });
    m_detachedConnection =
        connect(channel, &ReceiveChannel::portDetached, this, [this]() { onPortDetached(); });
}

void LineOperation::detachChannel()
{
    disconnect(m_frameConnection);
    disconnect(m_lostConnection);
    disconnect(m_detachedConnection);
    m_channel = nullptr;
}

QIODevice *LineOperation::port() const
{
    return m_channel != nullptr ? m_channel->port() : nullptr;
}

bool LineOperation::isPortOpen() const
{
    return m_channel != nullptr && m_channel->isOpen();
}
