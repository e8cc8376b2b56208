/*
 * Points the link path at a target by making the symbolic link under a temporary name and renaming
 * it over the path in one step. Anything at the path that is not a symbolic link is refused, with
 * the reason left in m_error.
 */
#include "sim/LinkPath.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool LinkPath::pointTo(const QString &target)
{
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no link path given");
        return false;
    }
    const QByteArray link = QFile::encodeName(m_path);
    struct stat info;
    // lstat() looks at the path itself, not where a link leads; when nothing is there, the link is
    // simply made.
    if (::lstat(link.constData(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        m_error = QStringLiteral("%1 exists and is not a symbolic link; it is left alone").arg(m_path);
        return false;
    }
    // The process ID keeps the temporary names of two simulators apart; a leftover of this process
    // is unlinked first, since symlink() fails on a name that exists.
    const QByteArray temporary = link + ".tmp" + QByteArray::number(static_cast<qlonglong>(::getpid()));
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0) {
        m_error = QStringLiteral("cannot create a link beside %1: %2").arg(m_path, systemError());
        return false;
    }
    if (::rename(temporary.constData(), link.constData()) != 0) {
        m_error = QStringLiteral("cannot move the link to %1: %2").arg(m_path, systemError());
        ::unlink(temporary.constData());
        return false;
    }
    m_error.clear();
    return true;
}

void LinkPath::remove()
{
    if (m_path.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(m_path);
    struct stat info;
    // Only a symbolic link is unlinked, wherever it leads; a file or folder at the path stays.
    if (::lstat(link.constData(), &info) == 0 && S_ISLNK(info.st_mode))
        ::unlink(link.constData());
}
