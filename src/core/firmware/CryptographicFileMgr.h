#pragma once

#include <cstdint>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "firmware/EncFileFormat.h"
#include "firmware/SingletonEx.h"

class AesCipher;
class EncFileReader;
class QFile;
class QIODevice;

// Reads, checks and writes encrypted firmware files (.enc; layout in EncFileFormat.h). Every
// operation reports a failure on the console and, except for verify, open and the .bin name
// check, as a showMessage text; it returns false then, keeps the reason for lastError() and leaves
// no output file behind that claims success.
//
// An encrypted file is read in bounded pieces (EncFileReader), never whole: its length is held
// against its header before its payload is read, so a file of any size costs one block of memory.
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

    // True when the file is at least 50 bytes long and no longer than any header can describe, its
    // header CRC16 holds, its image size and encryption type fields fit its payload, and its
    // trailing MD5 matches everything before it. file is a random-access device open for reading.
    bool verify(QIODevice &file);
    // verify for a file held in memory.
    bool verify(const QByteArray &file);
    // verify for the file at encPath, opened as open() does.
    bool verifyFile(const QString &encPath);

    // Opens the encrypted file at encPath for reading, with decrypt's texts for a path that is no
    // readable file ("ENC File not exists!", "Open ENC file error!") but no showMessage: for front
    // doors that read the file themselves. Only a regular file is opened.
    bool open(const QString &encPath, QFile *file);

    // Writes the plain image of the file at encPath to outPath (created or truncated).
    bool decrypt(const QString &encPath, const QString &outPath);

    // decrypt for a file already open (a random-access device): the same checks and texts, the
    // plain image handed to sink piece by piece. A sink that refuses a piece ends the decrypt,
    // which fails then as for an output that cannot be written ("Can not create file!").
    bool decrypt(QIODevice &file, const EncFileFormat::ChunkSink &sink);
    // The same for a file held in memory.
    bool decrypt(const QByteArray &file, const EncFileFormat::ChunkSink &sink);

    // decrypt for a file already in memory, the image into *image (when given) instead of a
    // file. *image is left as it was on failure.
    bool decryptToMemory(const QByteArray &file, QByteArray *image);

    // Writes binPath + ".enc" from the plain image at binPath (whose name must end in .bin), which
    // must be a regular file no larger than the image size field can describe.
    bool encrypt(const QString &binPath, uint32_t callerValue, uint8_t selector1, uint8_t selector2,
                 uint8_t encryptionType);

    // The text of the failing step's log line of the last operation; empty after a success.
    QString lastError() const { return m_lastError; }
    // What lastError()'s text leaves out, where it says less than a user needs: why a path could
    // not be opened or read ("too many levels of links", "not a file (a pipe)", an image too large
    // and the limit, the system's reason). Starts in lower case and names no path; often empty.
    QString lastErrorDetail() const { return m_lastErrorDetail; }

signals:
    void showMessage(QString text);

private:
    enum class Shown
    {
        No,
        Yes
    };
    enum class Verdict
    {
        Valid,
        Invalid,
        Unreadable
    };

    // The one place a failure is recorded: logs text at level 3 under tag, keeps it (and detail)
    // for lastError() and, when shown, emits it as well. Returns false for the caller to pass on.
    bool fail(const char *tag, const QString &text, Shown shown = Shown::Yes, const QString &detail = {});
    void clearError();
    bool openInput(const QString &encPath, QFile *file, Shown shown);
    // verify's checks in their order, read through reader; a file that cannot be read is reported
    // as decrypt's "Open ENC file error!", shown or not.
    Verdict check(EncFileReader &reader, Shown shown);
    // The two ends of every decrypt: the checks (with decrypt's "not valid" report) and
    // "Processing..."; then, after the payload was walked, the failure or the success.
    bool startDecrypt(EncFileReader &reader);
    bool finishDecrypt(bool decoded, const EncFileReader &reader);

    AesCipher *m_cipher;
    QString m_lastError;
    QString m_lastErrorDetail;
};
