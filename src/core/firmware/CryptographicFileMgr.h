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
// showMessage text; it returns false then, keeps the reason for lastError() and leaves no output
// file behind that claims success.
class CryptographicFileMgr : public QObject, public SingletonEx<CryptographicFileMgr>
{
    Q_OBJECT

public:
    static constexpr int kHeaderLength = EncFileFormat::kHeaderLength;
    static constexpr int kOverhead = EncFileFormat::kOverhead;
    static constexpr int kChunkLength = EncFileFormat::kChunkLength;

    // What a success logs, for front doors that print it.
    static constexpr const char *kVerifyOkText = "ENC file verify OK!";
    static constexpr const char *kDecryptOkText = "Decrypt OK!";
    static constexpr const char *kEncryptOkText = "Encrypt OK!";

    explicit CryptographicFileMgr(QObject *parent = nullptr);
    ~CryptographicFileMgr() override;

    // True when the file is at least 50 bytes long, its header CRC16 holds and its trailing MD5
    // matches everything before it.
    bool verify(const QByteArray &file);

    // Writes the plain image of the file at encPath to outPath (created or truncated).
    bool decrypt(const QString &encPath, const QString &outPath);

    // decrypt for a file already in memory: the same checks and texts, the plain image handed to
    // sink piece by piece. A sink that refuses a piece ends the decrypt, which fails then as for
    // an output that cannot be written ("Can not create file!").
    bool decrypt(const QByteArray &file, const EncFileFormat::ChunkSink &sink);

    // decrypt for a file already in memory, the image into *image (when given) instead of a
    // file. *image is left as it was on failure.
    bool decryptToMemory(const QByteArray &file, QByteArray *image);

    // Writes binPath + ".enc" from the plain image at binPath (whose name must end in .bin).
    bool encrypt(const QString &binPath, uint32_t callerValue, uint8_t selector1, uint8_t selector2,
                 uint8_t encryptionType);

    // The text of the failing step's log line of the last operation; empty after a success.
    QString lastError() const { return m_lastError; }

signals:
    void showMessage(QString text);

private:
    enum class Shown
    {
        No,
        Yes
    };

    // The one place a failure is recorded: logs text at level 3 under tag, keeps it for
    // lastError() and, when shown, emits it as well. Returns false for the caller to pass on.
    bool fail(const char *tag, const char *text, Shown shown = Shown::Yes);
    // verify plus the "not valid" report of decrypt.
    bool checkValid(const QByteArray &file);
    // The two ends of every decrypt once the file is in memory: the checks and "Processing...";
    // then, after the payload was walked, the failure ("Can not create file!") or the success.
    bool startDecrypt(const QByteArray &file);
    bool finishDecrypt(bool decoded);

    AesCipher *m_cipher;
    QString m_lastError;
};
