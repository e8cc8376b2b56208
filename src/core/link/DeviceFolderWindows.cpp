#include "link/DeviceFolder.h"

namespace DeviceFolder {

QString pathOf(const QString &location)
{
    // A COM port is no file: it is a name in Windows' device space.
    return location.startsWith(QLatin1String("\\\\.\\")) ? location : QStringLiteral("\\\\.\\") + location;
}

bool ignoresCase()
{
    return true;
}

} // namespace DeviceFolder
