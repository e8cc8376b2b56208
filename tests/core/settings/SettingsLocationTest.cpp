#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "settings/SettingsLocation.h"
#include "support/ScopedVariable.h"

TEST(SettingsLocation, TheChoiceFollowsTheInstallAndWhatCanBeWritten)
{
    struct Case
    {
        const char *name;
        bool writable;
        const char *userDir;
        bool installed;
        const char *expected;
    };
    const Case cases[] = {
        {"beside a writable executable", true, "/home/u/.config/x", false, "/opt/zoviz/app.cfg"},
        {"read-only install", false, "/home/u/.config/x", false, "/home/u/.config/x/app.cfg"},
        {"read-only, no user folder", false, "", false, "/opt/zoviz/app.cfg"},
        // An installed copy run by root: its folder can be written, the file goes to root's own.
        {"installed, writable", true, "/root/.config/x", true, "/root/.config/x/app.cfg"},
        {"installed, read-only", false, "/home/u/.config/x", true, "/home/u/.config/x/app.cfg"},
        {"installed, no user folder", false, "", true, "/opt/zoviz/app.cfg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsLocation::choose("/opt/zoviz", c.writable, c.userDir, c.installed).toStdString(),
                  c.expected);
    }
}

// Which trees count as installed: the executable in the tree's bin folder, and the desktop
// entry in the same tree's data folder. Paths are below a temporary root.
TEST(SettingsLocation, AnInstalledCopyIsABinFolderBesideTheProgramsDesktopEntry)
{
    struct Case
    {
        const char *name;
        QString executableDir;
        QString desktopEntry;
        bool installed;
    };
#ifdef Q_OS_WIN
    // On Windows the installer's uninstaller beside the programs marks the installed copy.
    const Case cases[] = {
        {"installed: the uninstaller beside", "ZovizOdazododezor", "ZovizOdazododezor/uninstall.exe", true},
        {"the portable folder", "zoviz-win64", QString(), false},
        {"the uninstaller of another folder", "ZovizOdazododezor", "other/uninstall.exe", false},
        {"the uninstaller is a folder", "ZovizOdazododezor", "ZovizOdazododezor/uninstall.exe/", false},
    };
#else
    const QString bin = QStringLiteral(ZOVIZ_INSTALL_BINDIR);
    const QString entry = QStringLiteral(ZOVIZ_INSTALL_DATADIR "/applications/" ZOVIZ_APP_ID ".desktop");
    const Case cases[] = {
        {"package in /usr", "usr/" + bin, "usr/" + entry, true},
        {"prefix /opt/zoviz", "opt/zoviz/" + bin, "opt/zoviz/" + entry, true},
        {"bin folder, no entry", "home/u/" + bin, QString(), false},
        {"entry of another prefix", "opt/zoviz/" + bin, "usr/" + entry, false},
        {"build folder", "build/src/app", QString(), false},
        {"build folder beside an entry", "usr/src/app", "usr/" + entry, false},
        {"bin is only the end of the name", "usr/s" + bin, "usr/" + entry, false},
        {"the entry is a folder", "usr/" + bin, "usr/" + entry + "/", false},
    };
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(QDir(root.path()).mkpath(c.executableDir));
        if (c.desktopEntry.endsWith('/')) {
            ASSERT_TRUE(QDir(root.path()).mkpath(c.desktopEntry));
        } else if (!c.desktopEntry.isEmpty()) {
            ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(c.desktopEntry).path()));
            QFile file(root.filePath(c.desktopEntry));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(SettingsLocation::isInstalledCopy(root.filePath(c.executableDir)), c.installed);
    }
}

// The whole choice on real folders: run as root, an installed copy's bin folder can be written,
// and still the file goes to the user's folder; the same folder outside an install tree keeps it
// beside the executable.
TEST(SettingsLocation, AnInstalledCopyKeepsTheUsersFile)
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("usr/" ZOVIZ_INSTALL_BINDIR));
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_EQ(SettingsLocation::pathFor(bin, "/home/u/.config/x"), QDir(bin).filePath("app.cfg"));

#ifdef Q_OS_WIN
    const QString entry = QDir(bin).filePath(QStringLiteral("uninstall.exe"));
#else
    const QString entry =
        root.filePath(QStringLiteral("usr/" ZOVIZ_INSTALL_DATADIR "/applications/" ZOVIZ_APP_ID ".desktop"));
#endif
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(SettingsLocation::pathFor(bin, "/home/u/.config/x"),
              QStringLiteral("/home/u/.config/x/app.cfg"));
}

// The probe: a folder that cannot be written sends the file to the user's folder.
TEST(SettingsLocation, AFolderThatCannotBeWrittenSendsTheFileToTheUsersFolder)
{
    QTemporaryDir install;
    EXPECT_EQ(SettingsLocation::pathFor(install.path(), "/home/u/.config/x"), install.filePath("app.cfg"));
    EXPECT_EQ(SettingsLocation::pathFor(install.filePath("missing"), "/home/u/.config/x"),
              QStringLiteral("/home/u/.config/x/app.cfg"));
}

// The user's folder is named after the program, not after its executable; ZOVIZ_CONFIG_DIR
// names the folder outright.
TEST(SettingsLocation, TheUsersFolderIsTheProgramsAndTheVariableOverridesAll)
{
    QTemporaryDir home;
    QString folder;
    {
#ifdef Q_OS_WIN
        ScopedVariable configHome("APPDATA", QDir::toNativeSeparators(home.path()).toLocal8Bit());
#else
        ScopedVariable configHome("XDG_CONFIG_HOME", home.path().toLocal8Bit());
#endif
        folder = SettingsLocation::userConfigDir();
    }
    EXPECT_EQ(folder, home.filePath("ZovizOdazododezor"));
    EXPECT_EQ(SettingsLocation::choose("/usr/bin", false, folder),
              home.filePath("ZovizOdazododezor/app.cfg"));

    ScopedVariable configured("ZOVIZ_CONFIG_DIR", home.filePath("elsewhere").toLocal8Bit());
    EXPECT_EQ(SettingsLocation::path(), home.filePath("elsewhere/app.cfg"));
}
