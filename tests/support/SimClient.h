#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include "protocol/ReceiveBuffer.h"
#include "protocol/ReceivedFrame.h"
#include "protocol/SerialCommunication.h"

// The PC side for tests against the simulator: the core's SerialCommunication writing to a
// QSerialPort, and the core's receive buffer collecting every reply. It also drives an upgrade
// the way the window does: request, chunks one by one (a refused chunk again at once), end frame.
class SimClient : public QObject
{
public:
    struct Reply
    {
        uint16_t command = 0;
        uint8_t senderType = 0;
        uint8_t senderId = 0;
        uint8_t receiverType = 0;
        uint8_t receiverId = 0;
        QByteArray payload;
    };

    explicit SimClient(QObject *parent = nullptr);
    ~SimClient() override;

    // Opens the path at 19200 baud, 8 data bits, no parity, 1 stop bit.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_port.isOpen(); }
    QSerialPort &port() { return m_port; }
    SerialCommunication &comm() { return m_comm; }
    QString errorString() const { return m_port.errorString(); }
    // Errors the port reported since it was opened. A read or resource error (the line went
    // away) closes the port.
    int portErrorCount() const { return m_portErrors; }

    const std::vector<Reply> &replies() const { return m_replies; }
    std::vector<Reply> repliesTo(uint16_t command) const;
    int count(uint16_t command) const;
    void clearReplies() { m_replies.clear(); }

    // Starts an upgrade of device comm().receiverId with the image file at imagePath.
    bool startUpgrade(const QString &imagePath);
    // What the window does when the port comes back during an upgrade: chunk 0, a new request.
    void restartUpgrade();
    bool upgradeActive() const { return m_upgradeActive; }
    bool upgradeFinished() const { return m_upgradeFinished; }
    bool upgradeSucceeded() const { return m_upgradeSucceeded; }
    bool requestRefused() const { return m_requestRefused; }
    int refusedChunkCount() const { return m_refusedChunks; }
    // The chunk index of every chunk frame sent, in order.
    const std::vector<uint32_t> &chunksSent() const { return m_chunksSent; }

private:
    void onReadyRead();
    void onFrame(const ReceivedFrame &frame);
    void sendChunk();

    QSerialPort m_port;
    SerialCommunication m_comm;
    ReceiveBuffer m_buffer;
    std::vector<Reply> m_replies;
    int m_portErrors = 0;

    bool m_upgradeActive = false;
    bool m_upgradeFinished = false;
    bool m_upgradeSucceeded = false;
    bool m_requestRefused = false;
    int m_refusedChunks = 0;
    std::vector<uint32_t> m_chunksSent;
};
