#include "files/InputFile.h"

#include <QFile>

#include <unistd.h>

#include "files/InputPath.h"
#include "files/NativeFile.h"

QString InputFile::sizeText(qint64 bytes)
{
    constexpr qint64 kKiB = 1024;
    constexpr qint64 kMiB = 1024 * kKiB;
    if (bytes > 0 && bytes % kMiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / kMiB);
    if (bytes > 0 && bytes % kKiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kKiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool InputFile::read(const QString &path, qint64 maxBytes, QByteArray *contents, QString *reason)
{
    return load(path, maxBytes, contents, reason) == Outcome::Read;
}

InputFile::Outcome InputFile::load(const QString &path, qint64 maxBytes, QByteArray *contents,
                                   QString *reason)
{
    const InputPath input(path);
    if (!input.isFile()) {
        *reason = input.reason();
        return Outcome::NotRead;
    }
    // Not blocking, and looked at again once open: a FIFO put in the file's place in between
    // must neither hang the open nor be read.
    const int fd = NativeFile::openRegularForReading(path, reason);
    if (fd < 0)
        return Outcome::NotRead;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *reason = file.errorString();
        return Outcome::NotRead;
    }
    // One byte past the bound tells a file at the bound from one beyond it, and catches one
    // that grew since it was looked at.
    const QByteArray text = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return Outcome::NotRead;
    }
    if (text.size() > maxBytes) {
        *reason = QStringLiteral("too large (over %1)").arg(sizeText(maxBytes));
        return Outcome::TooLarge;
    }
    *contents = text;
    return Outcome::Read;
}
