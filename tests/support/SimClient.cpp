/*
 * Assembles a test client in which a QSerialPort feeds a ReceiveChannel. Each frame the channel
 * reports is copied into a Reply and kept. An UpgradeDriver sends through the same channel, and
 * its chunkSent and finished signals are recorded. The port must be opened with open() before
 * startUpgrade() can send.
 */
#include "support/SimClient.h"

#include "firmware/FirmwareImage.h"
#include "firmware/PrivateImage.h"

SimClient::SimClient(QObject *parent) : QObject(parent)
{
    // Each real port error is counted until the next open(); NoError reports are ignored.
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError)
            return;
        ++m_portErrors;
        // A line that went away reads as end of file, which the port reports as a read error
        // on every poll; it has to be closed, as the window closes a vanished port.
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
            m_port.close();
    });
    // Wiring order: port to channel, channel to onFrame, and channel to the upgrade engine.
    m_channel.setPort(&m_port);
    connect(&m_channel, &ReceiveChannel::frameReceived, this, &SimClient::onFrame);
    m_upgrade.setChannel(&m_channel);
    m_upgrade.setPortReturnTimeout(kPortReturnTimeoutMs);
    connect(&m_upgrade, &UpgradeDriver::chunkSent, this,
            [this](quint32 chunk) { m_chunksSent.push_back(chunk); });
    connect(&m_upgrade, &UpgradeDriver::finished, this, [this] { m_finished = true; });
}

SimClient::~SimClient()
{
    // The engine and the channel are detached from the channel and the port before the port is
    // closed.
    m_upgrade.setChannel(nullptr);
    m_channel.setPort(nullptr);
    close();
}

bool SimClient::open(const QString &path)
{
    // Closing first lets open() move to another path, and the error count starts again for each
    // open.
    close();
    m_portErrors = 0;
    m_port.setPortName(path);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    // The line settings are applied only after the port has opened.
    m_port.setBaudRate(QSerialPort::Baud19200);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    return true;
}

void SimClient::close()
{
    if (m_port.isOpen())
        m_port.close();
}

std::vector<SimClient::Reply> SimClient::repliesTo(uint16_t command) const
{
    std::vector<Reply> result;
    for (const Reply &reply : m_replies) {
        if (reply.command == command)
            result.push_back(reply);
    }
    return result;
}

int SimClient::count(uint16_t command) const
{
    return static_cast<int>(repliesTo(command).size());
}

bool SimClient::startUpgrade(const QString &imagePath)
{
    QString reason;
    std::unique_ptr<PrivateImage> image = FirmwareImage::load(imagePath, &reason);
    // Any running upgrade is cancelled even when the new image failed to load.
    m_upgrade.cancel();
    if (image == nullptr || !m_upgrade.setImage(std::move(image), &reason))
        return false;
    // The finished flag and the chunk list are reset only once the image is accepted, so a
    // rejected image leaves the last run's record in place.
    m_finished = false;
    m_chunksSent.clear();
    return m_upgrade.start(m_comm.receiverId);
}

bool SimClient::requestRefused() const
{
    // True only for a refusal at the request step, not for refused chunks.
    return m_upgrade.result() == UpgradeDriver::Result::Refused &&
           m_upgrade.step() == UpgradeDriver::Step::Request;
}

void SimClient::onFrame(const ReceivedFrame &frame)
{
    Reply reply;
    reply.command = frame.command();
    reply.senderType = frame.senderType();
    reply.senderId = frame.senderId();
    reply.receiverType = frame.receiverType();
    reply.receiverId = frame.receiverId();
    // The payload is copied into a QByteArray so that the Reply outlives the frame.
    reply.payload =
        QByteArray(reinterpret_cast<const char *>(frame.payload()), static_cast<int>(frame.payloadLength()));
    m_replies.push_back(reply);
}
