#pragma once

#include <array>
#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QObject>

#include "protocol/payloads/ParameterRecord.h"
#include "protocol/payloads/SetPoint.h"

class QIODevice;

// Builds the request frames and holds the upgrade state between frames.
//
// It never owns the port: every sender is handed the open port as a QIODevice and writes one
// finished frame to it. A port that is not open swallows the frame silently.
class SerialCommunication : public QObject
{
public:
    explicit SerialCommunication(QObject *parent = nullptr);

    // Writes one frame in one write, only when port is open. Sender type 128, sender ID 0.
    void sendFrame(QIODevice *port, uint16_t command, uint16_t sequence, const uint8_t *payload,
                   int payloadLength, uint8_t receiverType, uint8_t receiverId);

    void sendVersionCheck(QIODevice *port, uint16_t command);
    void sendUpgradeRequest(QIODevice *port);
    void sendUpgradeData(QIODevice *port, uint16_t command);
    void sendUpgradeEnd(QIODevice *port, uint16_t command);
    void sendDataExchange(QIODevice *port, uint16_t command, const uint8_t *setPoint);
    void sendParameterCheck(QIODevice *port, uint16_t command);
    void sendParameterSet(QIODevice *port, uint16_t command, const uint8_t *record);
    // The same two requests from their payload value types.
    void sendDataExchange(QIODevice *port, uint16_t command, const SetPoint &setPoint);
    void sendParameterSet(QIODevice *port, uint16_t command, const ParameterRecord &record);

    // MD5 of the whole image file, read from its start; stored in imageMd5.
    void computeImageMd5();

    bool onUpgradeRequestAck(const uint8_t *payload);
    bool onUpgradeDataAck(const uint8_t *payload);
    bool onUpgradeEndAck(const uint8_t *payload);

    // chunkIndex x 256 >= image size: the chunks before chunkIndex carry the whole image.
    bool isImageSent() const;

    // Low 32 bits of the size of the open image file (0 when none is open).
    uint32_t imageSize() const;

    // Total bytes handed to open ports by sendFrame (as far as the port accepted them).
    quint64 sentByteCount() const { return m_sentBytes; }

    // Upgrade state; the upgrade workflow sets it up, the senders read it.
    QByteArray imagePath;
    QFile imageFile;
    uint8_t encryptType = 0;
    uint32_t chunkIndex = 0;
    uint8_t receiverId = 1;
    std::array<uint8_t, 16> imageMd5 = {};
    bool requestAckOk = false;
    bool dataAckOk = false;
    bool endAckOk = false;

private:
    quint64 m_sentBytes = 0;
};
