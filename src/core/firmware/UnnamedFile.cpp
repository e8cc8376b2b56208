#include "firmware/UnnamedFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <unistd.h>

namespace {

// An empty folder would put the fallback's short-lived name into the working folder.
bool isFolderGiven(const QString &folder, QString *error)
{
    if (folder.isEmpty())
        *error = QStringLiteral("no temporary folder");
    return !folder.isEmpty();
}

} // namespace

int UnnamedFile::open(const QString &folder, QString *error)
{
    if (!isFolderGiven(folder, error))
        return -1;
#ifdef O_TMPFILE
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system without unnamed files says so in more than one way: older kernels take the
    // flag for O_DIRECTORY and answer EISDIR. Any other error is the folder's own.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        *error = qt_error_string(errno);
        return -1;
    }
#endif
    return openUnlinked(folder, error);
}

int UnnamedFile::openUnlinked(const QString &folder, QString *error)
{
    if (!isFolderGiven(folder, error))
        return -1;
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("zoviz-image-XXXXXX")));
    const int fd = ::mkstemp(name.data()); // mode 0600
    if (fd < 0) {
        *error = qt_error_string(errno);
        return -1;
    }
    if (::unlink(name.constData()) != 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        *error = qt_error_string(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}
