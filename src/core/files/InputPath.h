#pragma once

#include <QString>

// What a path names, looked at once before anything is read from it. Only a regular file is
// read: a folder is no image, a device may never end (/dev/zero) and a pipe waits for a writer,
// so none of them is even opened.
//
// Reasons start in lower case and name no path; the front doors add it.
class InputPath
{
public:
    enum class Kind
    {
        File,
        Missing,    // nothing there, a link to nothing included
        LinkLoop,   // links that lead back to themselves
        NotAFile,   // a folder, a device, a pipe or a socket
        Unreachable // the system refuses to look (a folder on the way without permission)
    };

    explicit InputPath(const QString &path);

    Kind kind() const { return m_kind; }
    bool isFile() const { return m_kind == Kind::File; }
    // Why the path cannot be read as a file; empty for a file.
    QString reason() const { return m_reason; }

private:
    Kind m_kind = Kind::Missing;
    QString m_reason;
};
