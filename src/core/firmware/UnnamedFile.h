#pragma once

#include <QString>

// Temporary files that never have a name on disk: they exist only through a descriptor, so
// nobody else can find them and nothing is left when the process ends, however it ends.
//
// A platform seam: Linux makes such a file directly (O_TMPFILE, guarded by #ifdef O_TMPFILE, so
// other systems never see the flag). Everywhere else, and on Linux file systems that refuse
// it, the portable fallback is POSIX: a fresh 0600 file from mkstemp() whose name is removed
// before anything is written (macOS and the BSDs take this road). A system without POSIX files
// (Windows) would need a file opened for deletion on close here; it is not built for.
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
