#pragma once

#include <cstdint>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "firmware/EncFileFormat.h"
#include "firmware/SingletonEx.h"

class AesCipher;

// Reads, checks and writes encrypted firmware files (.enc; layout in EncFileFormat.h). Every
// operation reports a failure on the console and, except for verify and the .bin name check, as a
// showMessage text; it returns false then and leaves no output file behind that claims success.
class CryptographicFileMgr : public QObject, public SingletonEx<CryptographicFileMgr>
{
    Q_OBJECT

public:
    static constexpr int kHeaderLength = EncFileFormat::kHeaderLength;
    static constexpr int kOverhead = EncFileFormat::kOverhead;
    static constexpr int kChunkLength = EncFileFormat::kChunkLength;

    explicit CryptographicFileMgr(QObject *parent = nullptr);
    ~CryptographicFileMgr() override;

    // True when the file is at least 50 bytes long, its header CRC16 holds and its trailing MD5
    // matches everything before it.
    bool verify(const QByteArray &file);

    // Writes the plain image of the file at encPath to outPath (created or truncated).
    bool decrypt(const QString &encPath, const QString &outPath);

    // decrypt for a file already in memory: the same checks and texts, the image into *image
    // instead of a file. *image is left as it was on failure.
    bool decryptToMemory(const QByteArray &file, QByteArray *image);

    // Writes binPath + ".enc" from the plain image at binPath (whose name must end in .bin).
    bool encrypt(const QString &binPath, uint32_t callerValue, uint8_t selector1, uint8_t selector2,
                 uint8_t encryptionType);

signals:
    void showMessage(QString text);

private:
    // Logs at level 3 and emits the same text; returns false for the caller to pass on.
    bool fail(const char *tag, const char *text);
    // verify plus the "not valid" report of decrypt.
    bool checkValid(const QByteArray &file);

    AesCipher *m_cipher;
};
