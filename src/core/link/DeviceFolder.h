#pragma once

#include <QString>

// Where a serial port's bare name ("ttyUSB0", "COM3") lives: the system's device folder, as the
// serial port takes it ("/dev/ttyUSB0"; on Windows, "\\.\COM3" in its device space), and how the
// system compares such names. A platform seam (DeviceFolderPosix.cpp, DeviceFolderWindows.cpp).
namespace DeviceFolder {

// The path location names: a bare name in the device folder; a path stays as it is.
QString pathOf(const QString &location);

// Whether two names of one device may differ in case alone (Windows: "com3" is "COM3").
bool ignoresCase();

} // namespace DeviceFolder
