#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware/UnnamedFile.h"
#include "support/TempFolder.h"

namespace {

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

} // namespace
