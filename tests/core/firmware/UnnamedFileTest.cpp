#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <QFile>

#include "firmware/UnnamedFile.h"
#include "support/TempFolder.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What every system's private copy does: bytes written and read at offsets, a reader of its own
// that reads the same file, nothing another program can open by a name, and nothing left once
// it is closed.
TEST(UnnamedFileTest, IsReadAndWrittenAtOffsetsOpenToNoOneAndGoneWhenClosed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    {
        UnnamedFile file;
        EXPECT_FALSE(file.isOpen());
        ASSERT_TRUE(file.create(dir.path(), &error)) << error.toStdString();
        EXPECT_TRUE(file.isOpen());
        ASSERT_TRUE(file.writeAt("hello there", 11, 0, &error)) << error.toStdString();
        ASSERT_TRUE(file.writeAt("world", 5, 6, &error)) << error.toStdString();

        char back[16] = {};
        EXPECT_EQ(file.readAt(back, 5, 6, &error), 5);
        EXPECT_EQ(QByteArray(back, 5), QByteArray("world"));
        EXPECT_EQ(file.readAt(back, 16, 11, &error), 0); // at the end

        QFile reader;
        ASSERT_TRUE(file.openInto(reader));
        EXPECT_EQ(reader.readAll(), QByteArray("hello world"));

        // Whatever name the system gives it for a while, no one can open the file by it.
        for (const QString &entry : folderEntries(dir.path())) {
            QFile byName(QDir(dir.path()).filePath(entry));
            EXPECT_FALSE(byName.open(QIODevice::ReadOnly)) << entry.toStdString();
        }
        reader.close();
    }
    EXPECT_EQ(folderEntries(dir.path()), QStringList());

    UnnamedFile nowhere;
    EXPECT_FALSE(nowhere.create(dir.filePath("missing"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(nowhere.isOpen());
}

#ifndef Q_OS_WIN

using Opener = int (*)(const QString &, QString *);

struct Way
{
    const char *name;
    Opener open;
};

// The way a file system with unnamed files takes, and the fallback for the others: both must give
// a private, unnamed, working file.
const Way kWays[] = {{"open", &UnnamedFile::open}, {"openUnlinked", &UnnamedFile::openUnlinked}};

TEST(UnnamedFileTest, GivesAPrivateFileWithoutAName)
{
    for (const Way &way : kWays) {
        SCOPED_TRACE(way.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QString error;
        const int fd = way.open(dir.path(), &error);
        ASSERT_GE(fd, 0) << error.toStdString();
        EXPECT_EQ(folderEntries(dir.path()), QStringList());

        struct stat status = {};
        ASSERT_EQ(::fstat(fd, &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_nlink, 0u);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_size, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

        ASSERT_EQ(::pwrite(fd, "abc", 3, 0), 3);
        char back[3] = {};
        ASSERT_EQ(::pread(fd, back, 3, 0), 3);
        EXPECT_EQ(QByteArray(back, 3), QByteArray("abc"));
        ::close(fd);
        EXPECT_EQ(folderEntries(dir.path()), QStringList());
    }
}

TEST(UnnamedFileTest, AFolderThatIsNotThereIsAFailure)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QString &folder : {dir.filePath("missing"), QString()}) {
        for (const Way &way : kWays) {
            SCOPED_TRACE(testing::Message() << way.name << " in '" << folder.toStdString() << "'");
            QString error;
            EXPECT_EQ(way.open(folder, &error), -1);
            EXPECT_FALSE(error.isEmpty());
        }
    }
    EXPECT_EQ(folderEntries(dir.path()), QStringList());
}

#endif

} // namespace
