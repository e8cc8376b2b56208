#include "settings/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr const char *kUserConfigFolder = "ZovizOdazododezor";
// Where the build installs the program and its desktop entry, relative to the install prefix.
constexpr const char *kInstallBinFolder = ZOVIZ_INSTALL_BINDIR;
constexpr const char *kInstalledDesktopEntry = ZOVIZ_INSTALL_DATADIR "/applications/" ZOVIZ_APP_ID ".desktop";

} // namespace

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
    if (besideExecutable || userConfigDir.isEmpty())
        return QDir(executableDir).filePath(QLatin1String(kFileName));
    return QDir(userConfigDir).filePath(QLatin1String(kFileName));
}

QString SettingsLocation::pathFor(const QString &executableDir, const QString &userConfigDir)
{
    const QString besideExecutable = QDir(executableDir).filePath(QLatin1String(kFileName));
    const QString probe = QFileInfo::exists(besideExecutable) ? besideExecutable : executableDir;
    // The system's own answer for this process (root included), not the mode bits.
    const bool writable = access(QFile::encodeName(probe).constData(), W_OK) == 0;
    return choose(executableDir, writable, userConfigDir, isInstalledCopy(executableDir));
}

bool SettingsLocation::isInstalledCopy(const QString &executableDir)
{
    const QString folder = QDir::cleanPath(QDir(executableDir).absolutePath());
    const QString binSuffix = QLatin1Char('/') + QLatin1String(kInstallBinFolder);
    if (!folder.endsWith(binSuffix))
        return false;
    QString prefix = folder.left(folder.size() - binSuffix.size());
    if (prefix.isEmpty())
        prefix = QStringLiteral("/");
    return QFileInfo(QDir(prefix).filePath(QLatin1String(kInstalledDesktopEntry))).isFile();
}

QString SettingsLocation::userConfigDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(QLatin1String(kUserConfigFolder));
}
