/*
 * The POSIX side of NativeFile: stat classifies a path, and both openers pass O_NONBLOCK so that
 * opening never waits for a FIFO's other end or a terminal line.
 */
#include "files/NativeFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

NativeFile::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return NativeFile::Kind::File;
    if (S_ISDIR(mode))
        return NativeFile::Kind::Folder;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return NativeFile::Kind::Device;
    if (S_ISFIFO(mode))
        return NativeFile::Kind::Fifo;
    return NativeFile::Kind::Other;
}

} // namespace

NativeFile::Status NativeFile::status(const QString &path)
{
    Status status;
    struct stat info = {};
    // stat follows links, so a link to nothing gives ENOENT and lands in Missing.
    if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0) {
        status.kind = kindOf(info.st_mode);
        status.device = static_cast<quint64>(info.st_dev);
        status.file = static_cast<quint64>(info.st_ino);
        return status;
    }
    // An empty path is taken as ENOENT without calling stat.
    switch (path.isEmpty() ? ENOENT : errno) {
    case ENOENT:
    case ENOTDIR:
        status.kind = Kind::Missing;
        break;
    case ELOOP:
        status.kind = Kind::LinkLoop;
        break;
    default:
        status.kind = Kind::Unreachable;
        status.error = qt_error_string(errno);
        break;
    }
    return status;
}

int NativeFile::openRegularForReading(const QString &path, QString *reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return -1;
    }
    struct stat info;
    // fstat checks what was actually opened, not what the path names now, so a FIFO swapped in
    // after status() is still refused.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

int NativeFile::openInPlaceForWriting(const QString &path, bool *noReader, QString *reason)
{
    *noReader = false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *noReader = errno == ENXIO;
        *reason = qt_error_string(errno);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
