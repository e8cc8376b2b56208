#pragma once

#include <QString>

// A symbolic link under a fixed name that follows the simulator's line from one plug-in to the
// next, so a client can keep one port name.
//
// It is re-pointed atomically (a new link under a temporary name, renamed over the old one), so
// nobody ever sees it half made. It never replaces or removes anything that is not a symbolic
// link: a regular file under that name is left alone and reported.
class LinkPath
{
public:
    LinkPath() = default;
    explicit LinkPath(const QString &path) : m_path(path) {}

    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }
    bool isSet() const { return !m_path.isEmpty(); }

    bool pointTo(const QString &target);
    // Removes the link when it is one; does nothing otherwise.
    void remove();

    QString errorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
};
