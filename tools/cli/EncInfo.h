#pragma once

#include <cstdint>

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

// What an encrypted firmware file's header says, and whether its checks hold: the header CRC16,
// the file MD5, and the image MD5 against the decrypted image (the one check that tells a file
// made with another key). For `enc info`.
class EncInfo
{
public:
    // Needs at least the 50 bytes of header and file MD5; see isComplete.
    static EncInfo read(const QByteArray &file);

    bool isComplete() const { return m_complete; }
    bool checksHold() const { return m_headerCrcHolds && m_fileMd5Holds && m_imageMd5Holds; }

    QStringList lines() const;
    QJsonObject toJson() const;

    static QString typeName(uint8_t type);

private:
    bool m_complete = false;
    qint64 m_fileSize = 0;
    uint8_t m_selector1 = 0;
    uint8_t m_selector2 = 0;
    uint32_t m_callerValue = 0;
    uint8_t m_type = 0;
    int32_t m_imageSize = 0;
    uint32_t m_imageTime = 0;
    uint8_t m_mark = 0;
    QByteArray m_imageMd5;
    uint16_t m_headerCrc = 0;
    qint64 m_payloadLength = 0;
    QByteArray m_fileMd5;
    bool m_headerCrcHolds = false;
    bool m_fileMd5Holds = false;
    bool m_imageMd5Holds = false;
};
