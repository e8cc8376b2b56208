/*
 * Holds a firmware image in a temporary file that outlives its name. create makes the file, and
 * write or copyFrom fill it through its path. seal reopens it read-only, records its size and
 * removes the name, after which openInto gives readers duplicates of the kept descriptor. The
 * destructor removes a name that is still present and closes the descriptor.
 */
#include "firmware/PrivateImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Reading 64 KiB at a time bounds memory whatever the image size.
constexpr qint64 kCopyBlock = 64 * 1024;
}

PrivateImage::~PrivateImage()
{
    // A copy that was never sealed still has its name; removing it leaves no file behind.
    removeName();
    if (m_fd >= 0)
        ::close(m_fd);
}

void PrivateImage::removeName()
{
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
}

bool PrivateImage::create(QString *error)
{
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("zoviz-image-XXXXXX.bin")));
    // Otherwise the file would be deleted when file leaves scope at the end of create, before
    // write, copyFrom or seal use the path.
    file.setAutoRemove(false);
    if (!file.open()) { // created with mode 0600
        *error = file.errorString();
        return false;
    }
    m_path = file.fileName();
    return true;
}

bool PrivateImage::write(const QByteArray &bytes, QString *error)
{
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

bool PrivateImage::copyFrom(const QString &sourcePath, QString *error)
{
    QFile source(sourcePath);
    QFile target(m_path);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = target.errorString();
        return false;
    }
    QByteArray block;
    // read returns empty both at the end and on error; the check after the loop tells them apart.
    while (!(block = source.read(kCopyBlock)).isEmpty()) {
        if (target.write(block) != block.size()) {
            *error = target.errorString();
            return false;
        }
    }
    if (source.error() != QFileDevice::NoError) {
        *error = source.errorString();
        return false;
    }
    if (!target.flush()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

bool PrivateImage::seal(QString *error)
{
    // The file is opened before its name goes, so the contents stay reachable through fd after
    // removeName; O_CLOEXEC keeps the descriptor from child processes.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = status.st_size;
    removeName();
    return true;
}

bool PrivateImage::openInto(QFile &file) const
{
    if (m_fd < 0)
        return false;
    if (file.isOpen())
        file.close();
    // A descriptor of its own shares the offset with ours; every chunk read seeks first.
    const int fd = ::dup(m_fd);
    if (fd < 0)
        return false;
    // AutoCloseHandle makes closing file close only the duplicate, never m_fd.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // An earlier reader may have moved the shared offset, so each open starts again at 0.
    return file.seek(0);
}
