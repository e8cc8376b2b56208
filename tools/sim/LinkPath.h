#pragma once

#include <QString>

// A symbolic link under a fixed name that follows the simulator's line from one plug-in to the
// next, so a client can keep one port name.
//
// The name is this simulator's to take only when nobody else's link is there. A symbolic link
// already there is replaced only when it leads to a simulator's line that has gone (a
// pseudo-terminal that no longer exists: a simulator that was killed), or to the very line it is
// to lead to now. A link to a line that is still open (another simulator's) or to anything else (a
// user's file, a folder, a device), and anything that is not a symbolic link, is left alone and
// reported.
//
// It is made atomically: a new name with symlink(), which fails when someone was quicker, or,
// over a link that has gone stale, a new link under a temporary name renamed over the old one,
// so nobody ever sees it half made. It is removed only while it still leads to the line this
// object pointed it at: someone who re-pointed it since keeps theirs.
class LinkPath
{
public:
    LinkPath() = default;
    explicit LinkPath(const QString &path) : m_path(path) {}

    void setPath(const QString &path) { m_path = path; }
    QString path() const { return m_path; }
    bool isSet() const { return !m_path.isEmpty(); }

    bool pointTo(const QString &target);
    // Removes the link when it still leads where pointTo() made it lead; does nothing otherwise.
    void remove();

    QString errorString() const { return m_error; }

private:
    bool mayReplace(const QString &current, const QString &target);
    bool replace(const QByteArray &link, const QString &target);
    bool fail(const QString &error);

    QString m_path;
    QString m_target; // where this object's link leads; empty while it has none
    QString m_error;
};
