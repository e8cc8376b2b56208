/*
 * Checks NativeFile, which asks the file system about a path. status sorts a path into File,
 * Folder or Missing, and exists() follows from that kind. isSameFileAs tells whether two statuses
 * lead to one file. openRegularForReading gives a descriptor for a regular file, or -1 with a
 * reason.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "files/NativeFile.h"

namespace {

using Kind = NativeFile::Kind;

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only if the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What the file system answers, the same on every system the program is built for.
TEST(NativeFile, TellsWhatAPathLeadsTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("image.bin"), "abc"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    struct Case
    {
        QString path;
        Kind kind;
    };
    const Case cases[] = {
        {dir.filePath("image.bin"), Kind::File},
        {dir.filePath("folder"), Kind::Folder},
        {dir.filePath("missing.bin"), Kind::Missing},
        {dir.filePath("missing/deeper.bin"), Kind::Missing},
        {QString(), Kind::Missing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const NativeFile::Status status = NativeFile::status(c.path);
        EXPECT_EQ(status.kind, c.kind);
        // exists() is true for File and Folder, and false for Missing.
        EXPECT_EQ(status.exists(), c.kind == Kind::File || c.kind == Kind::Folder);
    }
}

TEST(NativeFile, KnowsOneFileByEveryPathToIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("a.bin"), "same bytes"));
    ASSERT_TRUE(writeFile(dir.filePath("b.bin"), "same bytes"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    const NativeFile::Status a = NativeFile::status(dir.filePath("a.bin"));
    // Another spelling of the same path, through a folder and back.
    EXPECT_TRUE(NativeFile::status(dir.filePath("sub/../a.bin")).isSameFileAs(a));
    // Equal contents are not the same file, and nothing is the same as a missing file.
    EXPECT_FALSE(NativeFile::status(dir.filePath("b.bin")).isSameFileAs(a));
    const NativeFile::Status missing = NativeFile::status(dir.filePath("missing.bin"));
    // Even a missing status compared with itself is not the same file.
    EXPECT_FALSE(missing.isSameFileAs(missing));
}

TEST(NativeFile, OpensOnlyARegularFileForReading)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(writeFile(dir.filePath("plan.csv"), "port,image\n"));
    QString reason;
    const int fd = NativeFile::openRegularForReading(dir.filePath("plan.csv"), &reason);
    ASSERT_GE(fd, 0) << reason.toStdString();
    QFile file;
    // With AutoCloseHandle, the QFile closes the descriptor when it is destroyed.
    ASSERT_TRUE(file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    EXPECT_EQ(file.readAll(), QByteArray("port,image\n"));

    // A folder and a missing path both give -1 and a reason.
    for (const QString &path : {dir.path(), dir.filePath("missing.csv")}) {
        SCOPED_TRACE(path.toStdString());
        // Clearing the reason makes each check see only this call's text.
        reason.clear();
        EXPECT_EQ(NativeFile::openRegularForReading(path, &reason), -1);
        EXPECT_FALSE(reason.isEmpty());
    }
}

} // namespace
