#pragma once

#include <QByteArray>
#include <QString>

#include "firmware/EncFileFormat.h"

class AesCipher;
class QIODevice;

// An encrypted firmware file read from a random-access device (a file, or a buffer holding one)
// in bounded pieces: the header once, then the rest streamed block by block, as often as a pass
// needs. Memory stays at one block whatever the file's size, and a file whose length the header
// cannot describe is known as such before its payload is read.
class EncFileReader
{
public:
    explicit EncFileReader(QIODevice &file);

    // Reads the header from the start of the file, or as much of it as there is. False when the
    // read fails.
    bool readHeader();

    // The header as read (shorter for a file shorter than a header) and the file's length.
    const QByteArray &header() const { return m_header; }
    qint64 fileLength() const { return m_fileLength; }
    // What lies between the header and the trailing digest; negative for a file shorter than both.
    qint64 payloadLength() const { return m_fileLength - EncFileFormat::kOverhead; }

    // The checks that need no more than the header, each as the text of its failure (empty when it
    // holds): the file's length ("ENC file length error!" below 50 bytes, or longer than any
    // header can describe), and whether the image size and encryption type fields describe this
    // payload, naming the field that does not.
    QString lengthError() const;
    bool headerCrcHolds() const;
    QString fieldError() const;

    // Reads everything before the trailing digest through MD5, and that digest. False when a read
    // fails.
    bool readDigests(QByteArray *computed, QByteArray *stored);
    // Walks the payload as EncFileFormat::decodePayload does, read block by block. False when a
    // read fails (readFailed()), the cipher fails or the sink refuses.
    bool decode(AesCipher &cipher, const EncFileFormat::ChunkSink &sink);

    // Whether the last step failed because the file could not be read (an error, or an end before
    // the length it had), and why.
    bool readFailed() const { return !m_readError.isEmpty(); }
    QString readError() const { return m_readError; }

private:
    bool seek(qint64 offset);
    // Reads until length bytes or the end of the file; the count, or -1 when a read fails.
    qint64 readUpTo(char *data, qint64 length);
    // Reads length bytes; an end before them is a failure too.
    bool readExactly(char *data, qint64 length);

    QIODevice &m_file;
    QByteArray m_header;
    qint64 m_fileLength = 0;
    QString m_readError;
};
