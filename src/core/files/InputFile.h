#pragma once

#include <QByteArray>
#include <QString>

// Reading the small files a user names (plans, parameter records): only a regular file (as
// InputPath sees it) is read, and never more than a bound, so that a FIFO, a device or an endless file cannot
// block the program or fill its memory. Reasons start in lower case and name no path; callers add it.
class InputFile
{
public:
    // The whole file at path into *contents when it is a regular file of at most maxBytes; false
    // with *reason otherwise ("too large (over 16 MiB)" for one past the bound, also when it grew
    // past it while it was read).
    static bool read(const QString &path, qint64 maxBytes, QByteArray *contents, QString *reason);

    enum class Outcome
    {
        Read,
        TooLarge,
        NotRead
    };

    // As read(), for a caller that treats a file past the bound apart from one that cannot be read.
    static Outcome load(const QString &path, qint64 maxBytes, QByteArray *contents, QString *reason);

    // A size in bytes as people read it: "16 MiB", "64 KiB", "100 bytes".
    static QString sizeText(qint64 bytes);
};
