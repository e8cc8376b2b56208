#include "firmware/FirmwareImage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <limits>

#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"

namespace {

// The image size on the wire is an unsigned 32-bit count.
constexpr qint64 kMaxImageLength = std::numeric_limits<quint32>::max();

std::unique_ptr<PrivateImage> refuse(QString *reason, const QString &text)
{
    *reason = text;
    return nullptr;
}

QString cannotRead(const QString &error)
{
    return QStringLiteral("the image cannot be read: %1").arg(error);
}

QString cannotKeep(const QString &error)
{
    return QStringLiteral("cannot keep a private copy of the image: %1").arg(error);
}

QString tooLarge()
{
    return QStringLiteral("the image is larger than 4 GiB");
}

// What every image file must be before it is read: there, a regular file (a device or a pipe
// could block or never end), and small enough for the size on the wire.
bool isUsableFile(const QString &path, QString *reason)
{
    const QFileInfo info(path);
    if (!info.exists())
        *reason = QStringLiteral("no such file");
    else if (!info.isFile())
        *reason = QStringLiteral("not a file");
    else if (info.size() > kMaxImageLength)
        *reason = tooLarge();
    else
        return true;
    return false;
}

std::unique_ptr<PrivateImage> copyPlain(const QString &path, QString *reason)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(reason, cannotRead(source.errorString()));
    auto image = std::make_unique<PrivateImage>();
    QString error;
    if (!image->create(&error))
        return refuse(reason, cannotKeep(error));
    if (!image->copyFrom(source, &error))
        return refuse(reason, source.error() != QFileDevice::NoError ? cannotRead(error) : cannotKeep(error));
    // The file may have grown while it was copied.
    if (image->size() > kMaxImageLength)
        return refuse(reason, tooLarge());
    return image;
}

// The format reads an encrypted file whole, so it is decrypted from memory, straight into the
// private copy, and its digest is taken on the way.
std::unique_ptr<PrivateImage> decryptEncrypted(const QString &path, QString *reason, QString *formatError)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(reason, cannotRead(source.errorString()));
    const QByteArray file = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return refuse(reason, cannotRead(source.errorString()));
    source.close();

    auto image = std::make_unique<PrivateImage>();
    QString error;
    if (!image->create(&error))
        return refuse(reason, cannotKeep(error));
    CryptographicFileMgr manager;
    QCryptographicHash digest(QCryptographicHash::Md5);
    QString writeError;
    const bool decrypted = manager.decrypt(file, [&](const char *data, qint64 length) {
        digest.addData(QByteArrayView(data, static_cast<qsizetype>(length)));
        return image->append(data, length, &writeError);
    });
    // The sink only refuses when the copy cannot take a piece; that is ours, not the file's.
    if (!decrypted && !writeError.isEmpty())
        return refuse(reason, cannotKeep(writeError));
    if (!decrypted) {
        if (formatError != nullptr)
            *formatError = manager.lastError();
        return refuse(reason, QStringLiteral("the encrypted firmware file could not be decrypted (%1)")
                                  .arg(manager.lastError()));
    }
    if (!EncFileFormat::imageMatches(file, image->size(), digest.result()))
        return refuse(reason, QStringLiteral("the decrypted image does not match the image MD5 in its file "
                                             "(made with another key, or damaged before it was encrypted)"));
    return image;
}

} // namespace

bool FirmwareImage::isEncryptedName(const QString &path)
{
    return path.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive);
}

std::unique_ptr<PrivateImage> FirmwareImage::load(const QString &path, QString *reason)
{
    if (!isUsableFile(path, reason))
        return nullptr;
    if (isEncryptedName(path))
        return decryptEncrypted(path, reason, nullptr);
    return copyPlain(path, reason);
}

std::unique_ptr<PrivateImage> FirmwareImage::loadEncrypted(const QString &path, QString *reason,
                                                           QString *formatError)
{
    if (formatError != nullptr)
        formatError->clear();
    if (!isUsableFile(path, reason))
        return nullptr;
    return decryptEncrypted(path, reason, formatError);
}
