#pragma once

#include <cstdint>

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

class EncFileReader;
class QIODevice;

// What an encrypted firmware file's header says, and whether its checks hold: the header CRC16,
// the sizes against the header, the file MD5, and the image MD5 against the decrypted image (the
// one check that tells a file made with another key). For `enc info`.
//
// The file is read in blocks, and its digests only when its length fits its header: a file too
// long for any header is shown without reading its payload.
class EncInfo
{
public:
    // file: open for reading, random access. Needs at least the 50 bytes of header and file MD5
    // for the header; see isComplete.
    static EncInfo read(QIODevice &file);

    bool isComplete() const { return m_complete; }
    bool checksHold() const
    {
        return m_headerCrcHolds && m_sizeError.isEmpty() && m_fileMd5Holds && m_imageMd5Holds;
    }
    // Why the sizes do not fit (the verify text), the digests left unchecked then; empty when they fit.
    QString sizeError() const { return m_sizeError; }
    // Why the file could not be read; nothing else is known then.
    QString readError() const { return m_readError; }

    QStringList lines() const;
    QJsonObject toJson() const;

    static QString typeName(uint8_t type);

private:
    // The file MD5 and the image MD5, read through reader.
    void readDigests(EncFileReader &reader);
    // What the lines say of the two digests.
    QString fileMd5Text() const;
    QString imageText() const;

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
    QString m_sizeError;
    bool m_digestsChecked = false;
    bool m_fileMd5Holds = false;
    bool m_imageMd5Holds = false;
    QString m_readError;
};
