/*
 * Points the link path at the simulator's line on POSIX systems. A free name is taken with
 * symlink(); an existing link is first judged by mayReplace() and then swapped by replace().
 * m_target records where this object's link leads, so that remove() takes away only a link that
 * still leads there. Each failure goes through fail(), which stores the reason and returns false.
 */
#include "sim/LinkPath.h"

#include "sim/SimLine.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Where the symbolic link at link leads, as written; null when link is no symbolic link (errno
// says why: ENOENT when there is nothing, EINVAL when it is something else).
QString linkTarget(const QByteArray &link)
{
    // readlink() writes no terminating zero and truncates silently, so a result that fills the
    // whole buffer is treated as too long rather than as a target.
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(link.constData(), target.data(), static_cast<size_t>(target.size()));
    if (length >= target.size())
        errno = ENAMETOOLONG;
    if (length < 0 || length >= target.size())
        return QString();
    target.truncate(static_cast<int>(length));
    return QFile::decodeName(target);
}

} // namespace

bool LinkPath::fail(const QString &error)
{
    m_error = error;
    return false;
}

bool LinkPath::pointTo(const QString &target)
{
    if (m_path.isEmpty())
        return fail(QStringLiteral("no link path given"));
    const QByteArray link = QFile::encodeName(m_path);
    // Twice at most: when a new name was taken meanwhile, what took it is looked at once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString current = linkTarget(link);
        // ENOENT from linkTarget() means the name is free. symlink() then takes it only if nobody
        // made it meanwhile; EEXIST sends the loop back to read what is there now.
        if (current.isNull() && errno == ENOENT) {
            if (::symlink(QFile::encodeName(target).constData(), link.constData()) == 0) {
                m_target = target;
                m_error.clear();
                return true;
            }
            if (errno == EEXIST)
                continue;
            return fail(QStringLiteral("cannot create the link %1: %2").arg(m_path, systemError()));
        }
        // Null for another reason: EINVAL means a file, folder or device sits at the name.
        if (current.isNull()) {
            if (errno == EINVAL)
                return fail(
                    QStringLiteral("%1 exists and is not a symbolic link; it is left alone").arg(m_path));
            return fail(QStringLiteral("cannot read the link %1: %2").arg(m_path, systemError()));
        }
        if (!mayReplace(current, target))
            return false;
        return replace(link, target);
    }
    return fail(QStringLiteral("%1 keeps being made by someone else; it is left alone").arg(m_path));
}

bool LinkPath::mayReplace(const QString &current, const QString &target)
{
    if (current == target)
        return true;
    // A target that is not a pseudo-terminal name is someone else's link, whatever it leads to.
    if (!SimLine::isPseudoTerminalName(current))
        return fail(QStringLiteral("%1 is a symbolic link to %2, which is not a simulator's line; it is "
                                   "left alone")
                        .arg(m_path, current));
    struct stat info;
    // stat() follows the link. Success means the pseudo-terminal still exists, so its simulator is
    // taken to be alive; failure is taken as a stale link.
    if (::stat(QFile::encodeName(current).constData(), &info) == 0)
        return fail(QStringLiteral("%1 leads to %2, a line that is still open; it is left alone (another "
                                   "simulator may serve it)")
                        .arg(m_path, current));
    return true;
}

bool LinkPath::replace(const QByteArray &link, const QString &target)
{
    const QByteArray temporary = link + ".tmp" + QByteArray::number(static_cast<qlonglong>(::getpid()));
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(target).constData(), temporary.constData()) != 0)
        return fail(QStringLiteral("cannot create a link beside %1: %2").arg(m_path, systemError()));
    if (::rename(temporary.constData(), link.constData()) != 0) {
        // errno is saved before unlink(), which may change it.
        const QString error = systemError();
        ::unlink(temporary.constData());
        return fail(QStringLiteral("cannot move the link to %1: %2").arg(m_path, error));
    }
    m_target = target;
    m_error.clear();
    return true;
}

void LinkPath::remove()
{
    if (m_path.isEmpty() || m_target.isEmpty())
        return;
    const QByteArray link = QFile::encodeName(m_path);
    // A link that someone re-pointed since reads differently and is kept; m_target is cleared
    // either way.
    if (linkTarget(link) == m_target)
        ::unlink(link.constData());
    m_target.clear();
}
