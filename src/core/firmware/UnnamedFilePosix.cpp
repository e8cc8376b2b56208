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

bool UnnamedFile::create(const QString &folder, QString *error)
{
    close();
    m_handle = open(folder, error);
    return m_handle >= 0;
}

void UnnamedFile::close()
{
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
    m_handle = -1;
}

qint64 UnnamedFile::readAt(char *data, qint64 length, qint64 offset, QString *error) const
{
    for (;;) {
        const ssize_t count = ::pread(static_cast<int>(m_handle), data, static_cast<size_t>(length), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            *error = qt_error_string(errno);
        return count;
    }
}

qint64 UnnamedFile::writeSomeAt(const char *data, qint64 length, qint64 offset, QString *error)
{
    for (;;) {
        const ssize_t written =
            ::pwrite(static_cast<int>(m_handle), data, static_cast<size_t>(length), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            *error = qt_error_string(errno);
        return written;
    }
}

bool UnnamedFile::openInto(QFile &file) const
{
    if (m_handle < 0)
        return false;
    if (file.isOpen())
        file.close();
    // A descriptor of its own, which shares the offset with ours.
    const int fd = ::dup(static_cast<int>(m_handle));
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.seek(0);
}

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
