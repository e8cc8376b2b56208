/*
 * Loads a firmware image into memory for an upgrade, refusing a path that is missing, is not a
 * regular file, cannot be read, or is longer than a 32-bit size. A name ending in .enc, in any
 * letter case, is decrypted in memory and must then match the MD5 stored in its header; any other
 * file is taken byte for byte. Each load() starts with an empty problem list. Reasons come first
 * from the decryptor's captured log texts, then from this code.
 */
#include "ImageLoader.h"

#include <limits>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include "CoreLogRelay.h"
#include "firmware/CryptographicFileMgr.h"
#include "firmware/EncFileFormat.h"

bool ImageLoader::load(const QString &path, QByteArray *image)
{
    m_problems.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        m_problems << QStringLiteral("%1: no such file").arg(path);
        return false;
    }
    if (!info.isFile()) {
        m_problems << QStringLiteral("%1: not a file").arg(path);
        return false;
    }
    // The size is checked before reading, so an image whose length does not fit in 32 bits is
    // refused without being read into memory.
    if (info.size() > static_cast<qint64>(std::numeric_limits<quint32>::max())) {
        m_problems << QStringLiteral("%1: the image is larger than 4 GiB").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problems << QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray contents = file.readAll();
    // readAll() can return fewer bytes than the file holds when a read fails, so the device error
    // is checked before the bytes are used as an image.
    if (file.error() != QFileDevice::NoError) {
        m_problems << QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Only the name decides: a file without the .enc ending is passed on unchecked, even if it
    // holds encrypted bytes.
    if (!path.endsWith(QLatin1String(".enc"), Qt::CaseInsensitive)) {
        *image = contents;
        return true;
    }
    if (!loadEncrypted(contents, image)) {
        m_problems << QStringLiteral("%1: not a usable encrypted firmware file").arg(path);
        return false;
    }
    return true;
}

bool ImageLoader::loadEncrypted(const QByteArray &file, QByteArray *image)
{
    CryptographicFileMgr manager;
    QByteArray plain;
    m_log.beginCapture();
    const bool decrypted = manager.decryptToMemory(file, &plain);
    // Capturing covers only decryptToMemory(), and its messages are taken whether or not
    // decryption succeeded. Only messages at level 3 become problems.
    for (const CoreLogRelay::Message &message : m_log.takeCaptured()) {
        if (message.level == 3)
            m_problems << message.text;
    }
    if (!decrypted)
        return false;

    // If the file is shorter than the header, mid() returns fewer bytes, so the comparison below
    // fails rather than reading past the end.
    const QByteArray expected = file.mid(EncFileFormat::kImageMd5Offset, EncFileFormat::kDigestLength);
    if (QCryptographicHash::hash(plain, QCryptographicHash::Md5) != expected) {
        m_problems << QStringLiteral("the decrypted image does not match the image MD5 in the header "
                                     "(made with another key, or damaged before it was encrypted)");
        return false;
    }
    *image = plain;
    return true;
}
