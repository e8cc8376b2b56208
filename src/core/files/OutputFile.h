#pragma once

#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;
class QSaveFile;

// Every file the program writes for a user goes through here (reports, CSV, parameter records,
// images, pictures), so that no output ever destroys what was there before it is complete.
//
// A regular file or a new name is written to a temporary beside it and renamed over it at
// commit(): until then, and after any failure, an earlier file of that name is whole. A link is
// followed: the file it leads to is replaced and the link stays. A character device or a FIFO
// (/dev/null, a pipe to another program) is written in place, since renaming would put a regular
// file where it was; a FIFO must already have a reader. A folder, a block device or a socket is
// refused. Writes are unbuffered and counted, so a full disk fails the write instead of leaving a
// stub that a later commit would put in place.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);
    // An output not committed is cancelled: the temporary goes, the file stays as it was.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    QString path() const { return m_path; }
    // Makes the output ready for writing; false with errorString().
    bool open();
    bool isOpen() const;
    // Open on a device or a FIFO, written in place rather than replaced.
    bool writesInPlace() const { return m_inPlace != nullptr; }
    // Writes every byte or fails (false with errorString()); after a failure, commit() fails too.
    bool write(const QByteArray &bytes);
    bool write(const char *data, qint64 length);
    // Puts the written bytes in place; false with errorString().
    bool commit();
    // Gives up: the temporary goes, the file stays as it was.
    void cancel();
    QString errorString() const { return m_error; }

    // The whole of bytes to path at once; false with *error.
    static bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);

    // The entry of inputs that path leads to (links followed: the same file however it is
    // reached); empty when path is none of them or does not exist yet.
    static QString clashingInput(const QString &path, const QStringList &inputs);
    // The error for an output that would overwrite one of the inputs, naming both; empty when it
    // would not.
    static QString clashError(const QString &path, const QStringList &inputs);

private:
    bool openInPlace();
    bool fail(const QString &error);

    QString m_path;
    QString m_error;
    std::unique_ptr<QSaveFile> m_replacement;
    std::unique_ptr<QFile> m_inPlace;
    bool m_failed = false;
};
