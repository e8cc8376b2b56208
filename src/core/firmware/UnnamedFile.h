#pragma once

#include <QString>
#include <QtGlobal>

class QFile;

// A temporary file nobody else can reach: readable by the user alone, written and read at
// offsets of our own, and gone when it is closed, however the process ends.
//
// A platform seam, one source file per system, around what is the same everywhere
// (UnnamedFile.cpp):
// - UnnamedFilePosix.cpp: a file without a name from the start (Linux's O_TMPFILE), or on
//   file systems that refuse it a fresh 0600 file whose name is removed before anything is
//   written (macOS and the BSDs take this road).
// - UnnamedFileWindows.cpp: a file opened for deletion on close and shared with no one, so no
//   other process can open it under its short-lived name, and the system removes it at the end.
class UnnamedFile
{
public:
    UnnamedFile() = default;
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;

    // A new empty file in folder, closing any earlier one. False with *error on failure.
    bool create(const QString &folder, QString *error);
    bool isOpen() const;
    void close();

    // Up to length bytes at offset; the count read (0 at the end), -1 with *error.
    qint64 readAt(char *data, qint64 length, qint64 offset, QString *error) const;
    // All length bytes at offset. False with *error.
    bool writeAt(const char *data, qint64 length, qint64 offset, QString *error);

    // Opens file read-only on the same file, at its start. Its offset is shared with any other
    // reader opened so: every read seeks first.
    bool openInto(QFile &file) const;

#ifndef Q_OS_WIN
    // The POSIX ways, for their tests: a read-write, close-on-exec descriptor of a new file in
    // folder, unnamed from the start where the file system can (open), or named and unlinked
    // before it is handed out (openUnlinked, the fallback). -1 with *error.
    static int open(const QString &folder, QString *error);
    static int openUnlinked(const QString &folder, QString *error);
#endif

private:
    // One write of up to length bytes at offset, as the system takes it: the count written, 0
    // when nothing could be, -1 with *error.
    qint64 writeSomeAt(const char *data, qint64 length, qint64 offset, QString *error);

    qintptr m_handle = -1; // a descriptor, or a Windows handle; -1 when closed
};
