#include "firmware/FirmwareImage.h"

#include <QCryptographicHash>
#include <QFile>

#include <limits>

#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"
#include "files/InputPath.h"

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

// What every image file must be before it is read: there, and a regular file (a device or a
// pipe could block or never end).
bool isUsableFile(const QString &path, QString *reason)
{
    const InputPath input(path);
    *reason = input.reason();
    return input.isFile();
}

std::unique_ptr<PrivateImage> copyPlain(const QString &path, QString *reason)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(reason, cannotRead(source.errorString()));
    // Small enough for the size on the wire.
    if (source.size() > kMaxImageLength)
        return refuse(reason, tooLarge());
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

// The image MD5 the header of an encrypted file carries, for the size it gives, against the
// image decrypted from it.
bool matchesHeader(QFile &source, qint64 plainLength, const QByteArray &plainMd5)
{
    if (!source.seek(0))
        return false;
    const QByteArray header = source.read(EncFileFormat::kHeaderLength);
    return EncFileFormat::imageMatches(header, plainLength, plainMd5);
}

// An encrypted file is read in blocks and decrypted straight into the private copy; the image's
// digest is taken on the way.
std::unique_ptr<PrivateImage> decryptEncrypted(const QString &path, QString *reason, QString *formatError)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return refuse(reason, cannotRead(source.errorString()));

    auto image = std::make_unique<PrivateImage>();
    QString error;
    if (!image->create(&error))
        return refuse(reason, cannotKeep(error));
    CryptographicFileMgr manager;
    QCryptographicHash digest(QCryptographicHash::Md5);
    QString writeError;
    const bool decrypted = manager.decrypt(source, [&](const char *data, qint64 length) {
        digest.addData(QByteArrayView(data, static_cast<qsizetype>(length)));
        return image->append(data, length, &writeError);
    });
    // The sink only refuses when the copy cannot take a piece; that is ours, not the file's.
    if (!decrypted && !writeError.isEmpty())
        return refuse(reason, cannotKeep(writeError));
    if (!decrypted && source.error() != QFileDevice::NoError)
        return refuse(reason, cannotRead(source.errorString()));
    if (!decrypted) {
        if (formatError != nullptr)
            *formatError = manager.lastError();
        return refuse(reason, QStringLiteral("the encrypted firmware file could not be decrypted (%1)")
                                  .arg(manager.lastError()));
    }
    if (!matchesHeader(source, image->size(), digest.result()))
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
