#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFileInfo>

#include <io.h>

namespace {

// What the installer puts beside the programs, and only the installer.
constexpr const char *kUninstaller = "uninstall.exe";

} // namespace

bool SettingsLocation::canWrite(const QString &path)
{
    return _waccess(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()), 2) == 0;
}

bool SettingsLocation::isInstalledCopy(const QString &executableDir)
{
    return QFileInfo(QDir(executableDir).filePath(QLatin1String(kUninstaller))).isFile();
}

QString SettingsLocation::userConfigDir()
{
    // The roaming application data: the user's settings follow the user from PC to PC.
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty())
        return QString();
    return QDir(QDir::fromNativeSeparators(base)).filePath(QLatin1String(kUserConfigFolder));
}
