#include "support/SimClient.h"

#include "protocol/CommandCode.h"

SimClient::SimClient(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SimClient::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError)
            return;
        ++m_portErrors;
        // A line that went away reads as end of file, which the port reports as a read error
        // on every poll; it has to be closed, as the window closes a vanished port.
        if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
            m_port.close();
    });
}

SimClient::~SimClient()
{
    close();
}

bool SimClient::open(const QString &path)
{
    close();
    m_portErrors = 0;
    m_port.setPortName(path);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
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
    if (m_comm.imageFile.isOpen())
        m_comm.imageFile.close();
    m_comm.imagePath = imagePath.toLocal8Bit();
    m_comm.imageFile.setFileName(imagePath);
    if (!m_comm.imageFile.open(QIODevice::ReadOnly))
        return false;
    m_comm.encryptType = 0;
    m_comm.computeImageMd5();
    m_upgradeActive = true;
    m_upgradeFinished = false;
    m_upgradeSucceeded = false;
    m_requestRefused = false;
    m_refusedChunks = 0;
    m_chunksSent.clear();
    m_comm.chunkIndex = 0;
    m_comm.sendUpgradeRequest(&m_port);
    return true;
}

void SimClient::restartUpgrade()
{
    m_comm.chunkIndex = 0;
    m_requestRefused = false;
    m_comm.sendUpgradeRequest(&m_port);
}

void SimClient::onReadyRead()
{
    m_buffer.append(m_port.readAll());
    m_buffer.pass([this](const ReceivedFrame &frame) { onFrame(frame); });
}

void SimClient::sendChunk()
{
    m_chunksSent.push_back(m_comm.chunkIndex);
    m_comm.sendUpgradeData(&m_port, UPGRADE_DATA);
}

void SimClient::onFrame(const ReceivedFrame &frame)
{
    Reply reply;
    reply.command = frame.command();
    reply.senderType = frame.senderType();
    reply.senderId = frame.senderId();
    reply.receiverType = frame.receiverType();
    reply.receiverId = frame.receiverId();
    reply.payload =
        QByteArray(reinterpret_cast<const char *>(frame.payload()), static_cast<int>(frame.payloadLength()));
    m_replies.push_back(reply);

    if (!m_upgradeActive || frame.payloadLength() < 1)
        return;
    switch (frame.command()) {
    case UPGRADE_REQUEST:
        if (m_comm.onUpgradeRequestAck(frame.payload()))
            sendChunk();
        else
            m_requestRefused = true;
        break;
    case UPGRADE_DATA:
        if (!m_comm.onUpgradeDataAck(frame.payload()))
            ++m_refusedChunks;
        if (m_comm.isImageSent())
            m_comm.sendUpgradeEnd(&m_port, UPGRADE_END);
        else
            sendChunk();
        break;
    case UPGRADE_END:
        m_upgradeActive = false;
        m_upgradeFinished = true;
        m_upgradeSucceeded = m_comm.onUpgradeEndAck(frame.payload());
        m_comm.chunkIndex = 0;
        break;
    default:
        break;
    }
}
