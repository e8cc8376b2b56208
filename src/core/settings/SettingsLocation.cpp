/*
 * Picks the settings file's path. A folder named by the kConfigDirVariable environment variable
 * wins outright. Otherwise pathFor gathers what the platform functions (canWrite, isInstalledCopy,
 * userConfigDir) report about the executable's folder, and choose turns those facts into a path.
 */
#include "settings/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString SettingsLocation::path()
{
    const QString configured = qEnvironmentVariable(kConfigDirVariable);
    if (!configured.isEmpty())
        return QDir(configured).filePath(QLatin1String(kFileName));
    return pathFor(QCoreApplication::applicationDirPath(), userConfigDir());
}

QString SettingsLocation::choose(const QString &executableDir, bool executableDirWritable,
                                 const QString &userConfigDir, bool installedCopy)
{
    const bool besideExecutable = !installedCopy && executableDirWritable;
    // When userConfigDir is empty (no base folder was found), the executable's folder is the only
    // place left, even for an installed copy or an unwritable folder.
    if (besideExecutable || userConfigDir.isEmpty())
        return QDir(executableDir).filePath(QLatin1String(kFileName));
    return QDir(userConfigDir).filePath(QLatin1String(kFileName));
}

QString SettingsLocation::pathFor(const QString &executableDir, const QString &userConfigDir)
{
    const QString besideExecutable = QDir(executableDir).filePath(QLatin1String(kFileName));
    // When no file exists yet, creating it needs write access to the folder. Once the file exists,
    // its own permission decides.
    const QString probe = QFileInfo::exists(besideExecutable) ? besideExecutable : executableDir;
    return choose(executableDir, canWrite(probe), userConfigDir, isInstalledCopy(executableDir));
}
