#include "firmware/PrivateImage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "files/OutputFile.h"
#include "firmware/UnnamedFile.h"

namespace {
constexpr qint64 kCopyBlock = 64 * 1024;

QString systemError()
{
    return qt_error_string(errno);
}
} // namespace

PrivateImage::~PrivateImage()
{
    close();
}

void PrivateImage::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool PrivateImage::create(QString *error)
{
    close();
    m_fd = UnnamedFile::open(QDir::tempPath(), error);
    return m_fd >= 0;
}

bool PrivateImage::append(const char *data, qint64 length, QString *error)
{
    if (m_fd < 0) {
        *error = QStringLiteral("the copy has not been created");
        return false;
    }
    // Written at our own count, not at the descriptor's offset: a reader from openInto shares it.
    while (length > 0) {
        const ssize_t written = ::pwrite(m_fd, data, static_cast<size_t>(length), m_size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = written < 0 ? systemError() : QStringLiteral("nothing could be written");
            return false;
        }
        data += written;
        length -= written;
        m_size += written;
    }
    return true;
}

bool PrivateImage::write(const QByteArray &bytes, QString *error)
{
    return append(bytes.constData(), bytes.size(), error);
}

bool PrivateImage::copyFrom(const QString &sourcePath, QString *error)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = source.errorString();
        return false;
    }
    return copyFrom(source, error);
}

bool PrivateImage::copyFrom(QFile &source, QString *error)
{
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 count = source.read(block.data(), block.size());
        if (count < 0) {
            *error = source.errorString();
            return false;
        }
        if (count == 0)
            return true;
        if (!append(block.constData(), count, error))
            return false;
    }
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
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return file.seek(0);
}

bool PrivateImage::readBlocks(const std::function<bool(const char *, qint64, QString *)> &take,
                              QString *error) const
{
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    for (qint64 offset = 0; offset < m_size;) {
        const size_t wanted = static_cast<size_t>(std::min(kCopyBlock, m_size - offset));
        const ssize_t count = ::pread(m_fd, block.data(), wanted, offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            *error = count < 0 ? systemError() : QStringLiteral("the copy ends early");
            return false;
        }
        if (!take(block.constData(), count, error))
            return false;
        offset += count;
    }
    return true;
}

bool PrivateImage::copyTo(QIODevice &target, QString *error) const
{
    return readBlocks(
        [&target](const char *data, qint64 length, QString *problem) {
            if (target.write(data, length) == length)
                return true;
            *problem = target.errorString();
            return false;
        },
        error);
}

bool PrivateImage::copyTo(OutputFile &target, QString *error) const
{
    return readBlocks(
        [&target](const char *data, qint64 length, QString *problem) {
            if (target.write(data, length))
                return true;
            *problem = target.errorString();
            return false;
        },
        error);
}

std::unique_ptr<PrivateImage> PrivateImage::duplicate(QString *error) const
{
    auto copy = std::make_unique<PrivateImage>();
    if (!copy->create(error))
        return nullptr;
    const bool copied = readBlocks([&copy](const char *data, qint64 length,
                                           QString *problem) { return copy->append(data, length, problem); },
                                   error);
    return copied ? std::move(copy) : nullptr;
}

QByteArray PrivateImage::md5(QString *error) const
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const bool read = readBlocks(
        [&hash](const char *data, qint64 length, QString *) {
            hash.addData(QByteArrayView(data, length));
            return true;
        },
        error);
    return read ? hash.result() : QByteArray();
}
