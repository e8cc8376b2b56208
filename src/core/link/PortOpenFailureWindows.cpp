#include "link/PortOpenFailure.h"

#include "link/DeviceFolder.h"

#include <cerrno>
#include <windows.h>

int PortOpenFailure::probe(const QString &location)
{
    // A bare name ("COM3") is a device of the system's device space, as for the serial port.
    const QString path = DeviceFolder::pathOf(location);
    const HANDLE handle = CreateFileW(path.toStdWString().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 0;
    }
    switch (GetLastError()) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return EBUSY; // a serial port is opened by one program at a time
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    default:
        return EIO;
    }
}

QString PortOpenFailure::noPermissionAdvice(const QString &portName)
{
    return QStringLiteral("No permission for %1: ask the administrator of this PC for access to the port.")
        .arg(portName);
}

long PortOpenFailure::openFileLimit()
{
    return 0;
}
