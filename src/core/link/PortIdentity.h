#pragma once

#include <array>

#include <QString>

// What a port's path leads to at one moment, so that two looks at the same path can tell
// whether it still leads to the same device.
//
// A name alone is not enough: the simulator re-creates its link to a new pseudo-terminal when it
// is plugged back in, and the system hands out the freed pseudo-terminal number again, with the
// same device numbers and the same inode. What does change is the birth of the link and of the
// device node: their inode change times (and usually the link's inode). So the identity is the
// path's own file (not followed: the link itself) and the file it leads to (followed), each by
// device, inode and change time, and for a device node its device numbers. The change time of a
// terminal does not move with reads and writes, only with a change of owner or mode, which makes
// an open port look re-created, a harmless reopen.
//
// A path removed and made anew within one tick of the file system's clock (some milliseconds) on
// the same inode number would pass unnoticed; a device unplugged and plugged back by a person or
// by the simulator takes far longer.
//
// Where there are no POSIX file calls, the identity is the path's final target and its change
// and birth times as Qt reads them: coarser, but still a new file for a file made anew.
//
// A network line ("tcp://HOST:PORT") always exists and is always the same line.
class PortIdentity
{
public:
    // What location leads to now. A missing path, or a link that leads nowhere, gives an identity
    // that does not exist.
    static PortIdentity of(const QString &location);

    bool exists() const { return m_exists; }

    bool operator==(const PortIdentity &other) const
    {
        return m_exists == other.m_exists && m_stamps == other.m_stamps && m_target == other.m_target;
    }
    bool operator!=(const PortIdentity &other) const { return !(*this == other); }

private:
    bool m_exists = false;
    std::array<qint64, 8> m_stamps{};
    QString m_target;
};
