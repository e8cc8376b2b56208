#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// The program's own copy of a firmware image while it is being sent: what is hashed is what
// is sent, whatever happens meanwhile to the file the operator chose.
//
// The copy is made in a fresh temporary file, readable by the user only. Once it is complete
// (seal), its name is removed at once: the copy lives on through an open descriptor until the
// last user lets go, so nothing of it is left on disk after an upgrade, at exit, or when the
// program is killed.
class PrivateImage
{
public:
    PrivateImage() = default;
    ~PrivateImage();
    PrivateImage(const PrivateImage &) = delete;
    PrivateImage &operator=(const PrivateImage &) = delete;

    // Makes the empty temporary file; path() names it until seal().
    bool create(QString *error);
    QString path() const { return m_path; }

    // Copies sourcePath into it block by block.
    bool copyFrom(const QString &sourcePath, QString *error);
    // Writes bytes into it.
    bool write(const QByteArray &bytes, QString *error);

    // Removes the name and keeps the contents open; false when the copy cannot be read back.
    bool seal(QString *error);
    bool isSealed() const { return m_fd >= 0; }
    qint64 size() const { return m_size; }

    // Opens file read-only on the sealed copy, at its start.
    bool openInto(QFile &file) const;

private:
    void removeName();

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
};
