/*
 * On POSIX systems a bare port name lives under /dev; case matters.
 */
#include "link/DeviceFolder.h"

namespace DeviceFolder {

QString pathOf(const QString &location)
{
    return location.startsWith(QLatin1Char('/')) ? location : QStringLiteral("/dev/") + location;
}

bool ignoresCase()
{
    return false;
}

} // namespace DeviceFolder
