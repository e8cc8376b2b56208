#include "files/InputPath.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

QString notAFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("not a file (a folder)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("not a file (a device)");
    if (S_ISFIFO(mode))
        return QStringLiteral("not a file (a pipe)");
    return QStringLiteral("not a file");
}

} // namespace

InputPath::InputPath(const QString &path)
{
    if (path.isEmpty()) {
        m_reason = QStringLiteral("no file named (the path is empty)");
        return;
    }
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0) {
        m_kind = S_ISREG(status.st_mode) ? Kind::File : Kind::NotAFile;
        if (m_kind == Kind::NotAFile)
            m_reason = notAFile(status.st_mode);
        return;
    }
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
        m_kind = Kind::Missing;
        m_reason = QStringLiteral("no such file");
        break;
    case ELOOP:
        m_kind = Kind::LinkLoop;
        m_reason = QStringLiteral("too many levels of links");
        break;
    default:
        m_kind = Kind::Unreachable;
        m_reason = qt_error_string(errno);
        break;
    }
}
