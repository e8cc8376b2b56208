/*
 * Keeps an image in an UnnamedFile, with its length held apart in m_size. Every write goes through
 * append, which writes at m_size rather than at the file's own offset. Every read (copyTo,
 * duplicate, md5) goes through readBlocks, which walks the copy from offset 0 to m_size with
 * readAt and hands each block to a callback. create must come first: append refuses until the file
 * is open.
 */
#include "firmware/PrivateImage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>

#include "files/OutputFile.h"

namespace {
// Block size for copying in and for reading out; a 150 KiB copy, for example, is read as blocks of
// 64, 64 and 22 KiB.
constexpr qint64 kCopyBlock = 64 * 1024;
} // namespace

PrivateImage::~PrivateImage()
{
    close();
}

void PrivateImage::close()
{
    m_file.close();
    // The count starts again at zero, so a later create begins an empty copy.
    m_size = 0;
}

bool PrivateImage::create(QString *error)
{
    close();
    return m_file.create(QDir::tempPath(), error);
}

bool PrivateImage::append(const char *data, qint64 length, QString *error)
{
    if (!m_file.isOpen()) {
        *error = QStringLiteral("the copy has not been created");
        return false;
    }
    // Written at our own count, not at the file's offset: a reader from openInto shares it.
    if (!m_file.writeAt(data, length, m_size, error))
        return false;
    // The count grows only once writeAt has put down every byte, so a failed append leaves it at
    // the old end.
    m_size += length;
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
        // A read of zero bytes is the end of the source: all that was left has been appended.
        if (count == 0)
            return true;
        if (!append(block.constData(), count, error))
            return false;
    }
}

bool PrivateImage::openInto(QFile &file) const
{
    return m_file.openInto(file);
}

bool PrivateImage::readBlocks(const std::function<bool(const char *, qint64, QString *)> &take,
                              QString *error) const
{
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    for (qint64 offset = 0; offset < m_size;) {
        const qint64 wanted = std::min(kCopyBlock, m_size - offset);
        const qint64 count = m_file.readAt(block.data(), wanted, offset, error);
        // Zero bytes before m_size is reached means the file holds less than the count, and that
        // is reported rather than returned short.
        if (count <= 0) {
            if (count == 0)
                *error = QStringLiteral("the copy ends early");
            return false;
        }
        if (!take(block.constData(), count, error))
            return false;
        // The offset moves by what was actually read, which may be less than asked.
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
    // On failure the partly filled copy is dropped along with its unnamed file.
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
    // An empty result marks a read failure, since a real digest is always 16 bytes.
    return read ? hash.result() : QByteArray();
}
