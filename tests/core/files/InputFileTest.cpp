/*
 * Checks InputFile::read with a bound of 10 bytes. It returns the contents only for a regular
 * file, or a link to one, of at most 10 bytes, and otherwise returns false with a reason. Also
 * checks sizeText, which writes a byte count as people write it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "files/InputFile.h"
#include "support/FileContents.h"

TEST(InputFile, OnlyARegularFileWithinTheBoundIsRead)
{
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(writeFile(path("small"), "0123456789"));
    // Eleven bytes, one over the bound.
    ASSERT_TRUE(writeFile(path("large"), QByteArray(11, 'x')));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
#ifndef Q_OS_WIN
    // Windows has no FIFOs, no /dev/zero, and QFile::link makes shortcut files there, not symbolic links.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    // link points at small and is read through; dangling points at a file never made, and loopA
    // and loopB point at each other.
    ASSERT_TRUE(QFile::link(path("small"), path("link")));
    ASSERT_TRUE(QFile::link(path("nowhere"), path("dangling")));
    ASSERT_TRUE(QFile::link(path("loopB"), path("loopA")));
    ASSERT_TRUE(QFile::link(path("loopA"), path("loopB")));
#endif
    const struct
    {
        QString path;
        const char *reason; // empty: read
    } cases[] = {
        {path("small"), ""},
#ifndef Q_OS_WIN
        {path("link"), ""},
#endif
        {path("large"), "too large (over 10 bytes)"},
        {path("folder"), "not a file (a folder)"},
#ifndef Q_OS_WIN
        {path("fifo"), "not a file (a pipe)"},
        {QStringLiteral("/dev/zero"), "not a file (a device)"},
#endif
        {path("missing"), "no such file"},
#ifndef Q_OS_WIN
        {path("dangling"), "no such file"},
        {path("loopA"), "too many levels of links"},
#endif
        {QString(), "no file named (the path is empty)"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.path.toStdString());
        QByteArray contents;
        QString reason;
        // A file of exactly 10 bytes is read; 11 is refused as over 10.
        const bool read = InputFile::read(each.path, 10, &contents, &reason);
        EXPECT_EQ(reason, QString::fromLatin1(each.reason));
        // read is true exactly when the reason is empty, so a success with a reason fails the
        // test.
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
    // 1000 is not a multiple of 1024, so it stays in bytes, while 16 × 1024 × 1024 and 64 × 1024
    // take the larger units.
    EXPECT_EQ(InputFile::sizeText(1000), QStringLiteral("1000 bytes"));
}
