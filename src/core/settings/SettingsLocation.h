#pragma once

#include <QString>

// Where the window keeps its settings file app.cfg: the one place that decides it, for every
// build of the program.
//
// - ZOVIZ_CONFIG_DIR names the folder: it overrides everything (tests, portable setups).
// - An installed copy keeps the user's own file in the user's configuration folder, and never
//   writes beside itself, not even where it could: run by root, that would be /usr/bin/app.cfg.
//   On Windows, that folder is the user's roaming application data (%APPDATA%), and a copy is
//   installed when the installer's uninstaller is beside it; the portable folder is not.
// - A copy run where it was built (or unpacked) keeps the file beside the executable, as the
//   program always has, when that file (or, before the first run, its folder) can be written;
//   otherwise in the user's folder.
class SettingsLocation
{
public:
    static constexpr const char *kFileName = "app.cfg";
    static constexpr const char *kConfigDirVariable = "ZOVIZ_CONFIG_DIR";
    // The folder of the user's own settings, inside the system's place for them.
    static constexpr const char *kUserConfigFolder = "ZovizOdazododezor";

    // The settings file of this program, as the rules above choose it.
    static QString path();

    // The choice itself, from what was found out about the executable's folder.
    static QString choose(const QString &executableDir, bool executableDirWritable,
                          const QString &userConfigDir, bool installedCopy = false);
    // The same choice, asking isInstalledCopy() and probing whether the file beside the
    // executable (or, before the first run, its folder) can be written.
    static QString pathFor(const QString &executableDir, const QString &userConfigDir);
    // Whether the executable in executableDir is an installed copy: that folder is the bin
    // folder of an install tree whose data folder holds the program's desktop entry, as
    // /usr/bin and /usr/share/applications/<application ID>.desktop. Relative to the prefix,
    // both paths are the ones the build installs to (ZOVIZ_INSTALL_BINDIR, ZOVIZ_INSTALL_DATADIR).
    static bool isInstalledCopy(const QString &executableDir);
    // The user's configuration folder of this program: ~/.config/ZovizOdazododezor (or below
    // XDG_CONFIG_HOME), %APPDATA%\ZovizOdazododezor on Windows, whatever the executable is called.
    static QString userConfigDir();

private:
    // Whether this process may write path, as the system answers (root included), not the mode
    // bits. isInstalledCopy, userConfigDir and this are the platform seam
    // (SettingsLocationPosix.cpp, SettingsLocationWindows.cpp).
    static bool canWrite(const QString &path);
};
