#include "settings/SettingsLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// Where the build installs the program and its desktop entry, relative to the install prefix.
constexpr const char *kInstallBinFolder = ZOVIZ_INSTALL_BINDIR;
constexpr const char *kInstalledDesktopEntry = ZOVIZ_INSTALL_DATADIR "/applications/" ZOVIZ_APP_ID ".desktop";

} // namespace

bool SettingsLocation::canWrite(const QString &path)
{
    // The system's own answer for this process (root included), not the mode bits.
    return access(QFile::encodeName(path).constData(), W_OK) == 0;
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
