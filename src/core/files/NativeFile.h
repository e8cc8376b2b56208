#pragma once

#include <QString>
#include <QtGlobal>

// The file system's own answers, asked in one place: what a path leads to and how to open one
// without waiting. The rules built on them (InputPath, InputFile, OutputFile, SettingsFile) are
// the same on every system; this class is the seam, one source file per system
// (NativeFilePosix.cpp, NativeFileWindows.cpp).
class NativeFile
{
public:
    enum class Kind
    {
        Missing,     // nothing there, a link to nothing included
        LinkLoop,    // links that lead back to themselves
        Unreachable, // the system refuses to look; error() says why
        File,
        Folder,
        Device,
        Fifo,
        Other // a socket, say
    };

    struct Status
    {
        Kind kind = Kind::Missing;
        QString error; // the system's text, for Unreachable
        // Which file it is: two paths that lead to the same file have the same pair.
        quint64 device = 0;
        quint64 file = 0;

        bool exists() const { return kind >= Kind::File; }
        bool isSameFileAs(const Status &other) const
        {
            return exists() && other.exists() && device == other.device && file == other.file;
        }
    };

    // What path leads to, links followed.
    static Status status(const QString &path);

    // A read-only descriptor of path when it is a regular file, checked again once open: opening
    // never waits (not for a FIFO's writer, not on a modem line). -1 with *reason otherwise.
    static int openRegularForReading(const QString &path, QString *reason);

    // A write-only descriptor of the device or FIFO at path, to write in place. A FIFO that no
    // program reads fails at once (*noReader set) instead of waiting for a reader; the writes
    // themselves block as usual. -1 with *reason otherwise.
    static int openInPlaceForWriting(const QString &path, bool *noReader, QString *reason);
};
