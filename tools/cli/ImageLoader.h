#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CoreLogRelay;

// Reads the firmware image an upgrade sends, into memory: a plain image as it is, an encrypted
// file (.enc, any letter case) decrypted, never through a file of a fixed name.
//
// A decrypted image must also match the image MD5 its header carries. The file's own checks
// cannot see a file made with another key: it decrypts to wrong bytes, and a device would take
// them, since the end frame carries the digest of what was sent.
class ImageLoader
{
public:
    explicit ImageLoader(CoreLogRelay &log) : m_log(log) {}

    // True with the image; false with the reasons (the file format's texts first).
    bool load(const QString &path, QByteArray *image);
    const QStringList &problems() const { return m_problems; }

private:
    bool loadEncrypted(const QByteArray &file, QByteArray *image);

    CoreLogRelay &m_log;
    QStringList m_problems;
};
