#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "files/InputFile.h"
#include "support/FileContents.h"

TEST(InputFile, OnlyARegularFileWithinTheBoundIsRead)
{
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(writeFile(path("small"), "0123456789"));
    ASSERT_TRUE(writeFile(path("large"), QByteArray(11, 'x')));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("small"), path("link")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    ASSERT_TRUE(QFile::link(path("loopB"), path("loopA")));
    ASSERT_TRUE(QFile::link(path("loopA"), path("loopB")));
    const struct
    {
        QString path;
        const char *reason; // empty: read
    } cases[] = {
        {path("small"), ""},
        {path("link"), ""},
        {path("large"), "too large (over 10 bytes)"},
        {path("folder"), "not a file (a folder)"},
        {path("fifo"), "not a file (a pipe)"},
        {QStringLiteral("/dev/zero"), "not a file (a device)"},
        {path("missing"), "no such file"},
        {path("dangling"), "no such file"},
        {path("loopA"), "too many levels of links"},
        {QString(), "no file named (the path is empty)"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path.toStdString());
        QByteArray contents;
        QString reason;
        const bool read = InputFile::read(each.path, 10, &contents, &reason);
        EXPECT_EQ(reason, QString::fromLatin1(each.reason));
        EXPECT_EQ(read, reason.isEmpty());
        if (read) {
            EXPECT_EQ(contents, QByteArray("0123456789"));
        }
    }
}

TEST(InputFile, SizesReadAsPeopleWriteThem)
{
    EXPECT_EQ(InputFile::sizeText(16 * 1024 * 1024), QStringLiteral("16 MiB"));
    EXPECT_EQ(InputFile::sizeText(64 * 1024), QStringLiteral("64 KiB"));
    EXPECT_EQ(InputFile::sizeText(1000), QStringLiteral("1000 bytes"));
}
