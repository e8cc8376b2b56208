/*
 * Sorts a path into one of InputPath's kinds from a single NativeFile::status call, with a
 * lower-case reason for each kind that is not a file.
 */
#include "files/InputPath.h"

#include "files/NativeFile.h"

namespace {

QString notAFile(NativeFile::Kind kind)
{
    switch (kind) {
    case NativeFile::Kind::Folder:
        return QStringLiteral("not a file (a folder)");
    case NativeFile::Kind::Device:
        return QStringLiteral("not a file (a device)");
    case NativeFile::Kind::Fifo:
        return QStringLiteral("not a file (a pipe)");
    default:
        return QStringLiteral("not a file");
    }
}

} // namespace

InputPath::InputPath(const QString &path)
{
    // Settled before the system is asked.
    if (path.isEmpty()) {
        m_reason = QStringLiteral("no file named (the path is empty)");
        return;
    }
    const NativeFile::Status status = NativeFile::status(path);
    switch (status.kind) {
    case NativeFile::Kind::File:
        m_kind = Kind::File;
        break;
    case NativeFile::Kind::Missing:
        m_kind = Kind::Missing;
        m_reason = QStringLiteral("no such file");
        break;
    case NativeFile::Kind::LinkLoop:
        m_kind = Kind::LinkLoop;
        m_reason = QStringLiteral("too many levels of links");
        break;
    case NativeFile::Kind::Unreachable:
        m_kind = Kind::Unreachable;
        // The system's own text, since the cause varies.
        m_reason = status.error;
        break;
    // Folder, Device, Fifo and Other all become NotAFile; notAFile names which in the reason.
    default:
        m_kind = Kind::NotAFile;
        m_reason = notAFile(status.kind);
        break;
    }
}
