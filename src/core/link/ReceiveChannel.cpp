#include "link/ReceiveChannel.h"

#include <QIODevice>

ReceiveChannel::ReceiveChannel(QObject *parent) : QObject(parent) {}

ReceiveChannel::~ReceiveChannel()
{
    disconnectPort();
}

void ReceiveChannel::setPort(QIODevice *port)
{
    if (port == m_port.data())
        return;
    const bool hadOpenPort = isOpen();
    disconnectPort();
    m_port = port;
    if (hadOpenPort)
        emit portDetached();
    if (port == nullptr)
        return;
    m_readConnection = connect(port, &QIODevice::readyRead, this, &ReceiveChannel::receive);
    m_closeConnection = connect(port, &QIODevice::aboutToClose, this, &ReceiveChannel::onAboutToClose);
}

void ReceiveChannel::onAboutToClose()
{
    // The port still reads as open while it tells it is closing: those told of the loss see it
    // closed already.
    const QPointer<ReceiveChannel> alive(this);
    m_closing = true;
    emit portLost();
    if (alive)
        m_closing = false;
}

void ReceiveChannel::disconnectPort()
{
    disconnect(m_readConnection);
    disconnect(m_closeConnection);
    m_port.clear();
}

bool ReceiveChannel::isOpen() const
{
    return m_port != nullptr && m_port->isOpen() && !m_closing;
}

void ReceiveChannel::receivePending()
{
    // A port that takes in new bytes here says so with readyRead, which runs the pass.
    if (isOpen() && m_port->waitForReadyRead(0))
        return;
    receive();
}

void ReceiveChannel::receive()
{
    qint64 total = 0;
    if (isOpen()) {
        for (;;) {
            const qint64 count = m_port->read(m_block, sizeof m_block);
            if (count <= 0)
                break;
            m_buffer.append(reinterpret_cast<const uint8_t *>(m_block), static_cast<std::size_t>(count));
            total += count;
        }
    }
    m_receivedBytes += static_cast<quint64>(total);
    m_buffer.pass([this](const ReceivedFrame &frame) {
        m_dispatcher.dispatch(frame);
        emit frameReceived(frame);
    });
    emit passed(total);
}
