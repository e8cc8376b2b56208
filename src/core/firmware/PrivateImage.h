#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "firmware/UnnamedFile.h"

class QFile;
class OutputFile;
class QIODevice;

// The program's own copy of a firmware image while it is being sent: what is hashed is what
// is sent, whatever happens meanwhile to the file the operator chose.
//
// The copy lives in a temporary file that never has a name on disk: it exists only through our
// descriptor, readable by the user alone, and vanishes with the last one closed. So no plain
// image is left behind, not even when the program is killed while the copy is being written.
class PrivateImage
{
public:
    PrivateImage() = default;
    ~PrivateImage();
    PrivateImage(const PrivateImage &) = delete;
    PrivateImage &operator=(const PrivateImage &) = delete;

    // Makes the empty copy in the temporary folder, dropping any earlier contents.
    bool create(QString *error);

    // Add bytes at the end of the copy.
    bool append(const char *data, qint64 length, QString *error);
    bool write(const QByteArray &bytes, QString *error);
    // Appends the file at sourcePath, block by block.
    bool copyFrom(const QString &sourcePath, QString *error);
    // Appends what is left to read in source, block by block. When reading is what failed,
    // source.error() says so, to tell a fault of the source from one of the copy.
    bool copyFrom(QFile &source, QString *error);

    qint64 size() const { return m_size; }

    // Opens file read-only on the copy, at its start.
    bool openInto(QFile &file) const;
    // Writes the whole copy to target, block by block.
    bool copyTo(QIODevice &target, QString *error) const;
    bool copyTo(OutputFile &target, QString *error) const;
    // A second private copy of the same bytes, read apart from this one: one per line when
    // several lines send the same image at once (readers from openInto share one offset).
    std::unique_ptr<PrivateImage> duplicate(QString *error) const;
    // MD5 of the whole copy (16 bytes); empty when it cannot be read.
    QByteArray md5(QString *error) const;

private:
    void close();
    // Hands every block of the copy, in order, to take; stops at the first false.
    bool readBlocks(const std::function<bool(const char *, qint64, QString *)> &take, QString *error) const;

    UnnamedFile m_file;
    qint64 m_size = 0;
};
