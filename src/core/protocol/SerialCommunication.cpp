/*
 * Turns each request into a frame via buildFrame, addressed from the PC, and writes it to the
 * caller's port while counting the bytes written. The upgrade senders share public state:
 * imageFile and imageSize supply the request and the chunks, and chunkIndex advances only through
 * onUpgradeDataAck. imageMd5 must be filled by computeImageMd5 before sendUpgradeEnd, which also
 * closes the file. The ack handlers record each reply's success in the matching flag.
 */
#include "protocol/SerialCommunication.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QIODevice>

#include "log/ConsoleLog.h"
#include "protocol/CommandCode.h"
#include "protocol/DeviceType.h"
#include "protocol/FrameBuilder.h"
#include "protocol/payloads/Acknowledgement.h"
#include "protocol/payloads/ImageChunk.h"
#include "protocol/payloads/UpgradeEnd.h"
#include "protocol/payloads/UpgradeRequest.h"

SerialCommunication::SerialCommunication(QObject *parent) : QObject(parent) {}

void SerialCommunication::sendFrame(QIODevice *port, uint16_t command, uint16_t sequence,
                                    const uint8_t *payload, int payloadLength, uint8_t receiverType,
                                    uint8_t receiverId)
{
    FrameAddress address;
    address.receiverType = receiverType;
    address.receiverId = receiverId;
    address.senderType = PC;
    address.senderId = 0;
    const QByteArray frame = buildFrame(command, sequence, payload, payloadLength, address);
    // An empty frame means the payload did not fit; this is logged even when no port is open,
    // since the port is checked afterwards.
    if (frame.isEmpty()) {
        consoleLog(3, "Request", "Request 0x%04X not sent: a payload of %d bytes does not fit a frame",
                   command, payloadLength);
        return;
    }
    if (port == nullptr || !port->isOpen())
        return;
    // One write for the whole frame, so that nothing else can land between its pieces.
    const qint64 written = port->write(frame);
    // A failed write returns -1 and adds nothing.
    if (written > 0)
        m_sentBytes += static_cast<quint64>(written);
}

void SerialCommunication::sendVersionCheck(QIODevice *port, uint16_t command)
{
    // Broadcast with no payload, so any device on the line may answer.
    sendFrame(port, command, 0, nullptr, 0, ALL, 0xFF);
}

void SerialCommunication::sendUpgradeRequest(QIODevice *port)
{
    UpgradeRequest request;
    // Only the low 32 bits of the file size go out, and 0 when the file is not open.
    request.imageSize = imageSize();
    request.encryptType = encryptType;
    uint8_t payload[UpgradeRequest::kSize];
    request.encode(payload);
    sendFrame(port, UPGRADE_REQUEST, 0, payload, UpgradeRequest::kSize, MOTOR_DRIVER, receiverId);
}

void SerialCommunication::sendUpgradeData(QIODevice *port, uint16_t command)
{
    ImageChunk chunk;
    chunk.chunkIndex = chunkIndex;
    // Positioned absolutely every time: a resent chunk must carry the same bytes as before. A
    // failed seek or a short read leaves zeros, which is also how the last chunk is padded.
    if (imageFile.isOpen() && imageFile.seek(static_cast<qint64>(ImageChunk::offsetOf(chunkIndex))))
        imageFile.read(reinterpret_cast<char *>(chunk.bytes.data()), static_cast<qint64>(chunk.bytes.size()));
    uint8_t payload[ImageChunk::kSize];
    chunk.encode(payload);
    // The sequence is chunkIndex cut to 16 bits, so chunk 65536 goes out with sequence 0 again.
    sendFrame(port, command, static_cast<uint16_t>(chunkIndex), payload, ImageChunk::kSize, MOTOR_DRIVER,
              receiverId);
}

void SerialCommunication::sendUpgradeEnd(QIODevice *port, uint16_t command)
{
    UpgradeEnd end;
    end.md5 = imageMd5;
    uint8_t payload[UpgradeEnd::kSize];
    end.encode(payload);
    sendFrame(port, command, 0, payload, UpgradeEnd::kSize, MOTOR_DRIVER, receiverId);
    // Once closed, imageSize() reports 0 from here on.
    if (imageFile.isOpen())
        imageFile.close();
}

void SerialCommunication::sendDataExchange(QIODevice *port, uint16_t command, const uint8_t *setPoint)
{
    if (setPoint == nullptr) {
        consoleLog(3, "Request", "Request 0x%04X not sent: no set-point given", command);
        return;
    }
    // Reads SetPoint::kSize bytes from setPoint.
    sendFrame(port, command, 0, setPoint, SetPoint::kSize, MOTOR_DRIVER, receiverId);
}

void SerialCommunication::sendDataExchange(QIODevice *port, uint16_t command, const SetPoint &setPoint)
{
    uint8_t payload[SetPoint::kSize];
    setPoint.encode(payload);
    sendDataExchange(port, command, payload);
}

void SerialCommunication::sendParameterCheck(QIODevice *port, uint16_t command)
{
    sendFrame(port, command, 0, nullptr, 0, MOTOR_DRIVER, receiverId);
}

void SerialCommunication::sendParameterSet(QIODevice *port, uint16_t command, const uint8_t *record)
{
    if (record == nullptr) {
        consoleLog(3, "Request", "Request 0x%04X not sent: no parameter record given", command);
        return;
    }
    // Reads ParameterRecord::kSize bytes from record.
    sendFrame(port, command, 0, record, ParameterRecord::kSize, MOTOR_DRIVER, receiverId);
}

void SerialCommunication::sendParameterSet(QIODevice *port, uint16_t command, const ParameterRecord &record)
{
    uint8_t payload[ParameterRecord::kSize];
    record.encode(payload);
    sendParameterSet(port, command, payload);
}

void SerialCommunication::computeImageMd5()
{
    // Rewinding first hashes the whole file, whatever was read before. The hash leaves the
    // position at the end, which sendUpgradeData does not mind because it seeks for every chunk.
    // On failure imageMd5 keeps its old value.
    if (!imageFile.isOpen() || !imageFile.seek(0)) {
        consoleLog(3, "Upgrade", "MD5 of the image not computed: the image file is not open");
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&imageFile);
    const QByteArray digest = hash.result();
    // An MD5 digest is 16 bytes, the size of imageMd5.
    std::copy_n(reinterpret_cast<const uint8_t *>(digest.constData()), imageMd5.size(), imageMd5.begin());
}

bool SerialCommunication::onUpgradeRequestAck(const uint8_t *payload)
{
    // A null payload counts as a failed acknowledgement.
    requestAckOk = payload != nullptr && Acknowledgement::decode(payload).ok();
    return requestAckOk;
}

bool SerialCommunication::onUpgradeDataAck(const uint8_t *payload)
{
    dataAckOk = payload != nullptr && Acknowledgement::decode(payload).ok();
    // Only a successful ack advances to the next chunk, so after a failure sendUpgradeData resends
    // the same chunk index.
    if (dataAckOk)
        ++chunkIndex;
    return dataAckOk;
}

bool SerialCommunication::onUpgradeEndAck(const uint8_t *payload)
{
    endAckOk = payload != nullptr && Acknowledgement::decode(payload).ok();
    return endAckOk;
}

bool SerialCommunication::isImageSent() const
{
    return ImageChunk::coversImage(chunkIndex, imageSize());
}

uint32_t SerialCommunication::imageSize() const
{
    if (!imageFile.isOpen())
        return 0;
    // Truncates to 32 bits: a file of 4 GiB plus 5 bytes reports 5.
    return static_cast<uint32_t>(static_cast<quint64>(imageFile.size()) & 0xFFFFFFFFu);
}
