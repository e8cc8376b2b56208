#pragma once

#include <QString>

// Temporary files that never have a name on disk: they exist only through a descriptor, so
// nobody else can find them and nothing is left when the process ends, however it ends.
class UnnamedFile
{
public:
    // A read-write, close-on-exec descriptor of a new empty file in folder, readable by the user
    // alone. Made unnamed from the start where the file system can (O_TMPFILE); elsewhere named
    // and unlinked at once (openUnlinked). -1 with *error on failure.
    static int open(const QString &folder, QString *error);

    // The fallback for file systems that refuse unnamed files: a fresh private file whose name is
    // removed before the descriptor is handed out, so before a byte can be written to it.
    static int openUnlinked(const QString &folder, QString *error);
};
