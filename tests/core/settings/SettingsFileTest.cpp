#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "settings/SettingsFile.h"
#include "support/FileContents.h"

namespace {

constexpr const char *kKey = "upgrade/last_firmware_path";

// What is at path, as a test can compare it: its kind, and a regular file's content.
#ifdef Q_OS_WIN
// Windows: the tests make no links, FIFOs or devices there, only files and folders.
std::string snapshot(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return "nothing";
    if (info.isDir())
        return "folder of " + std::to_string(QDir(path).count());
    return "file " + readFile(path).toHex().toStdString();
}
#else
std::string snapshot(const QString &path)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return "nothing";
    if (S_ISLNK(info.st_mode))
        return "link to " + QFileInfo(path).symLinkTarget().toStdString();
    if (S_ISDIR(info.st_mode))
        return "folder of " + std::to_string(QDir(path).count());
    if (S_ISFIFO(info.st_mode))
        return "fifo";
    return "file " + readFile(path).toHex().toStdString();
}
#endif

// As QSettings writes it: its lines end as the system's text files do.
QByteArray settingsText(const QByteArray &path)
{
#ifdef Q_OS_WIN
    return "[upgrade]\r\nlast_firmware_path=" + path + "\r\n";
#else
    return "[upgrade]\nlast_firmware_path=" + path + "\n";
#endif
}

} // namespace

// What is under the name is looked at before it is opened; only a regular file of text up to the
// bound is read. One that is not read is left as it is while nothing changes; when the path
// changes, a regular file is replaced by a settings file that holds the path alone, and anything
// else stays.
TEST(SettingsFile, WhatIsNotASettingsFileIsNotReadAndOnlyAFileIsReplaced)
{
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        const char *reason;
        bool replaced;
    };
    const QByteArray padded = settingsText("/srv/motor.bin") + QByteArray(SettingsFile::kMaxFileSize, ';');
    const Case cases[] = {
        {"binary", [](const QString &p) { return writeFile(p, QByteArray("\x01\x02\xff\0[upgrade]", 13)); },
         "holds binary data, not settings", true},
        {"over the bound", [&](const QString &p) { return writeFile(p, padded); }, "is larger than 64 KiB",
         true},
        {"not INI",
         [](const QString &p) { return writeFile(p, "[upgrade\nlast_firmware_path=/srv/motor.bin\n"); },
         "is not a settings text", true},
        {"folder", [](const QString &p) { return QDir().mkdir(p); }, "is a folder", false},
#ifndef Q_OS_WIN
        // Windows has no FIFOs and no /dev/zero.
        {"fifo", [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; },
         "is a FIFO", false},
        {"link to a device", [](const QString &p) { return QFile::link("/dev/zero", p); }, "is a device",
         false},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("app.cfg");
        ASSERT_TRUE(c.make(path));
        const std::string before = snapshot(path);

        SettingsFile unchanged(path);
        EXPECT_FALSE(unchanged.read());
        EXPECT_EQ(unchanged.errorString().toStdString(), (path + ' ' + c.reason).toStdString());
        EXPECT_FALSE(unchanged.value(kKey).isValid());
        unchanged.setValue(kKey, QString());
        EXPECT_FALSE(unchanged.isChanged());
        EXPECT_TRUE(unchanged.write());
        EXPECT_EQ(snapshot(path), before);

        SettingsFile changed(path);
        EXPECT_FALSE(changed.read());
        changed.setValue(kKey, "/srv/other.bin");
        EXPECT_EQ(changed.write(), c.replaced) << changed.errorString().toStdString();
        if (c.replaced) {
            EXPECT_EQ(readFile(path), settingsText("/srv/other.bin"));
        } else {
            EXPECT_EQ(snapshot(path), before);
            EXPECT_TRUE(changed.errorString().startsWith(path + ' ')) << changed.errorString().toStdString();
        }
        // Nothing is left beside it.
        EXPECT_EQ(QDir(folder.path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"app.cfg"});
    }
}

TEST(SettingsFile, AFileUpToTheBoundIsRead)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("app.cfg");
    QByteArray content = settingsText("/srv/motor.bin");
    content += QByteArray(SettingsFile::kMaxFileSize - content.size() - 1, ';') + '\n';
    ASSERT_EQ(content.size(), SettingsFile::kMaxFileSize);
    ASSERT_TRUE(writeFile(path, content));
    SettingsFile settings(path);
    EXPECT_TRUE(settings.read()) << settings.errorString().toStdString();
    EXPECT_EQ(settings.value(kKey).toString(), QStringLiteral("/srv/motor.bin"));
}

// A settings file written by hand keeps its text while the path stays; a new path is written with
// the other values kept.
TEST(SettingsFile, AGoodFileIsWrittenOnlyWhenThePathChanges)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("app.cfg");
    const QByteArray content =
        "; by hand\n[other]\nkeep = 1\n[upgrade]\nlast_firmware_path = /srv/motor.bin\n";
    ASSERT_TRUE(writeFile(path, content));

    SettingsFile same(path);
    ASSERT_TRUE(same.read()) << same.errorString().toStdString();
    EXPECT_EQ(same.value(kKey).toString(), QStringLiteral("/srv/motor.bin"));
    same.setValue(kKey, "/srv/motor.bin");
    EXPECT_FALSE(same.isChanged());
    EXPECT_TRUE(same.write());
    EXPECT_EQ(readFile(path), content);

    SettingsFile changed(path);
    ASSERT_TRUE(changed.read());
    changed.setValue(kKey, "/srv/other motor, v2.bin");
    EXPECT_TRUE(changed.isChanged());
    EXPECT_TRUE(changed.write()) << changed.errorString().toStdString();
    const QSettings stored(path, QSettings::IniFormat);
    EXPECT_EQ(stored.value(kKey).toString(), QStringLiteral("/srv/other motor, v2.bin"));
    EXPECT_EQ(stored.value("other/keep").toString(), QStringLiteral("1"));
}

// Without a file the empty path is written too, and the folder made: the first run leaves its file.
TEST(SettingsFile, NoFileIsNoErrorAndTheFirstWriteMakesIt)
{
    QTemporaryDir home;
    const QString path = home.filePath("config/ZovizOdazododezor/app.cfg");
    SettingsFile settings(path);
    EXPECT_TRUE(settings.read());
    EXPECT_FALSE(settings.value(kKey).isValid());
    settings.setValue(kKey, QString());
    EXPECT_TRUE(settings.isChanged());
    EXPECT_TRUE(settings.write()) << settings.errorString().toStdString();
    const QSettings stored(path, QSettings::IniFormat);
    EXPECT_TRUE(stored.contains(kKey));
    EXPECT_EQ(stored.value(kKey).toString(), QString());
}

// What is under the name at the end is looked at again: a FIFO put there meanwhile stays.
TEST(SettingsFile, AFifoPutThereMeanwhileIsNotWrittenOver)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no FIFOs (mkfifo)";
#else
    QTemporaryDir folder;
    const QString path = folder.filePath("app.cfg");
    ASSERT_TRUE(writeFile(path, settingsText("/srv/motor.bin")));
    SettingsFile settings(path);
    ASSERT_TRUE(settings.read());
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    settings.setValue(kKey, "/srv/other.bin");
    EXPECT_FALSE(settings.write());
    EXPECT_EQ(settings.errorString().toStdString(),
              (path + " is a FIFO and is not written over").toStdString());
    EXPECT_EQ(snapshot(path), "fifo");
#endif
}
