#pragma once

#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include "firmware/UpgradeDriver.h"
#include "protocol/SerialCommunication.h"
#include "link/ReceiveChannel.h"

// The PC side for tests against the simulator, made of the program's own parts: the core's
// SerialCommunication writing to a QSerialPort, the receive channel reading it (every reply is
// kept), and the upgrade engine driving upgrades as the window and the command-line tool do.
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

    // How long an upgrade waits for its port to be reopened (restartUpgrade) after a loss.
    static constexpr int kPortReturnTimeoutMs = 10000;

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

    // Upgrades device comm().receiverId with the image file at imagePath (.bin or .enc), through
    // the engine; false when the image cannot be loaded or the port is not open.
    bool startUpgrade(const QString &imagePath);
    // What the window does when the port comes back during an upgrade: chunk 0, a new request.
    void restartUpgrade() { m_upgrade.restart(); }
    UpgradeDriver &upgrade() { return m_upgrade; }
    bool upgradeActive() const { return m_upgrade.isRunning(); }
    bool upgradeFinished() const { return m_finished; }
    bool upgradeSucceeded() const { return m_upgrade.result() == UpgradeDriver::Result::Succeeded; }
    bool requestRefused() const;
    int refusedChunkCount() const { return m_upgrade.refusalCount(); }
    // The chunk index of every chunk frame sent, in order.
    const std::vector<uint32_t> &chunksSent() const { return m_chunksSent; }

private:
    void onFrame(const ReceivedFrame &frame);

    QSerialPort m_port;
    SerialCommunication m_comm;
    ReceiveChannel m_channel;
    UpgradeDriver m_upgrade{m_comm};
    std::vector<Reply> m_replies;
    int m_portErrors = 0;
    bool m_finished = false;
    std::vector<uint32_t> m_chunksSent;
};
