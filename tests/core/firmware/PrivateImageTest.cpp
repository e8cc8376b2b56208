/*
 * Tests PrivateImage, a file that holds image bytes without a name in the temporary folder. It is
 * created, filled by append, write or copyFrom, and read back through openInto, copyTo, duplicate
 * and md5. The fixture points the temporary folder at a folder of its own, so each test can check
 * that nothing appears there while bytes are written, after a kill, or once the image is gone.
 * Source files for copyFrom live in a separate QTemporaryDir, declared first so it is built first,
 * and they never count as entries.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "firmware/PrivateImage.h"
#include "support/PatternImage.h"
#include "support/TempFolder.h"

namespace {

class PrivateImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(m_files.isValid());
        // Because the temporary path is m_tmp's folder, an empty m_tmp.entries() means
        // PrivateImage left no file in the temporary folder.
        ASSERT_EQ(QDir::tempPath(), m_tmp.path());
    }

    QString writeSource(const QByteArray &bytes)
    {
        // Every call writes the same path and truncates it, so a second call replaces the first
        // source's bytes; the copy test relies on that to change the file after copying.
        const QString path = m_files.filePath("motor.bin");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
    static QByteArray readBack(const PrivateImage &image)
    {
        // A failed openInto records a test failure, and the read then returns an empty array.
        QFile file;
        EXPECT_TRUE(image.openInto(file));
        return file.readAll();
    }

    QTemporaryDir m_files; // made before the temporary folder moves
    TempFolder m_tmp;
};

TEST_F(PrivateImageTest, NeverHasANameWhileItIsWritten)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "a Windows temporary file keeps its name until it is closed";
#else
    const QByteArray original = patternImage(200000, 3);
    {
        PrivateImage image;
        QString error;
        ASSERT_TRUE(image.create(&error)) << error.toStdString();
        EXPECT_EQ(m_tmp.entries(), QStringList());

        // Pieces of odd sizes, as a decryption hands them over.
        for (int offset = 0, piece = 1; offset < original.size(); offset += piece, piece = piece * 3 + 1) {
            // Piece sizes grow 1, 4, 13, 40, 121 and so on, each three times the last plus one,
            // and the last piece is cut to what remains of the 200000 bytes.
            const int length = std::min(piece, static_cast<int>(original.size()) - offset);
            ASSERT_TRUE(image.append(original.constData() + offset, length, &error)) << error.toStdString();
            ASSERT_EQ(m_tmp.entries(), QStringList()) << "after " << offset + length << " bytes";
        }
        EXPECT_EQ(image.size(), original.size());

        QFile file;
        ASSERT_TRUE(image.openInto(file));
        // The handle from openInto reaches the image itself, so its status also shows owner-only
        // read and write.
        struct stat status = {};
        ASSERT_EQ(::fstat(file.handle(), &status), 0);
        EXPECT_EQ(status.st_nlink, 0u); // no name anywhere, not only not in this folder
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(file.readAll(), original);
    }
    // The folder must still be empty after the image goes out of scope.
    EXPECT_EQ(m_tmp.entries(), QStringList());
#endif
}

TEST_F(PrivateImageTest, NothingIsLeftWhenTheProgramIsKilledWhileWriting)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no fork()";
#else
    // The child writes 70000 bytes and then kills itself with SIGKILL, so no destructor runs;
    // _exit is reached only if raise returns.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PrivateImage image;
        QString error;
        if (image.create(&error))
            image.write(patternImage(70000), &error);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFSIGNALED shows the child died by the signal and did not exit normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(m_tmp.entries(), QStringList());
#endif
}

TEST_F(PrivateImageTest, CopyKeepsTheBytesWhateverHappensToTheSource)
{
    // More than one copy block, and not a whole number of them.
    const QByteArray original = patternImage(3 * 64 * 1024 + 17, 5);
    // That is 196625 bytes: three 64 KiB blocks plus 17.
    const QString source = writeSource(original);
    PrivateImage image;
    QString error;
    ASSERT_TRUE(image.create(&error));
    ASSERT_TRUE(image.copyFrom(source, &error)) << error.toStdString();
    EXPECT_EQ(m_tmp.entriesBesideHeldImages(), QStringList());
    EXPECT_EQ(image.size(), original.size());

    // The operator's file changes, then goes; the copy does not.
    writeSource(QByteArray(100, 'x'));
    // The copy must not depend on the source file still existing.
    ASSERT_TRUE(QFile::remove(source));
    QFile file;
    ASSERT_TRUE(image.openInto(file));
    EXPECT_EQ(file.size(), original.size());
    EXPECT_EQ(file.readAll(), original);
    // Reopened later (a restart), it reads from the start again.
    ASSERT_TRUE(image.openInto(file));
    EXPECT_EQ(file.read(6), original.left(6));
}

TEST_F(PrivateImageTest, PiecesFollowEachOtherWhateverAReaderDid)
{
    PrivateImage image;
    QString error;
    ASSERT_TRUE(image.create(&error));
    ASSERT_TRUE(image.write("first ", &error));
    // A reader shares the descriptor's offset; appending must not write where it stopped.
    QFile reader;
    ASSERT_TRUE(image.openInto(reader));
    EXPECT_EQ(reader.read(3), QByteArray("fir"));
    // The reader is left at offset 2; an append written at the shared offset would overwrite "rst"
    // instead of following "first ".
    ASSERT_TRUE(reader.seek(2));
    ASSERT_TRUE(image.append("second ", 7, &error));
    ASSERT_TRUE(image.copyFrom(writeSource("third"), &error));
    // An empty write must succeed and add nothing.
    ASSERT_TRUE(image.write(QByteArray(), &error));

    const QByteArray expected("first second third");
    EXPECT_EQ(image.size(), expected.size());
    EXPECT_EQ(readBack(image), expected);
    QBuffer target;
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    ASSERT_TRUE(image.copyTo(target, &error)) << error.toStdString();
    EXPECT_EQ(target.data(), expected);
}

TEST_F(PrivateImageTest, ADuplicateHoldsTheSameBytesAndDigestAndGoesItsOwnWay)
{
    const QByteArray bytes = patternImage(70000, 4);
    PrivateImage image;
    QString error;
    ASSERT_TRUE(image.create(&error));
    ASSERT_TRUE(image.write(bytes, &error));
    // A null result means failure, and error holds the reason.
    const std::unique_ptr<PrivateImage> copy = image.duplicate(&error);
    ASSERT_NE(copy, nullptr) << error.toStdString();
    EXPECT_EQ(copy->size(), bytes.size());
    EXPECT_EQ(copy->md5(&error), QCryptographicHash::hash(bytes, QCryptographicHash::Md5));
    EXPECT_EQ(image.md5(&error), copy->md5(&error));

    // Two lines read their chunks in turn, each at its own place.
    QFile first;
    QFile second;
    ASSERT_TRUE(image.openInto(first));
    ASSERT_TRUE(copy->openInto(second));
    // The first file reads forward from offset 0 and the second backward from 200 * 256 = 51200
    // down to 41216. Because the seeks alternate, each file must keep its own position.
    for (int chunk = 0; chunk < 40; ++chunk) {
        ASSERT_TRUE(first.seek(chunk * 256));
        ASSERT_TRUE(second.seek((200 - chunk) * 256));
        EXPECT_EQ(first.read(256), bytes.mid(chunk * 256, 256));
        EXPECT_EQ(second.read(256), bytes.mid((200 - chunk) * 256, 256));
    }
    // What one gains later, the other does not.
    ASSERT_TRUE(image.append("more", 4, &error));
    EXPECT_EQ(readBack(*copy), bytes);
    EXPECT_EQ(readBack(image), bytes + "more");
    // An image that was created but never written must also duplicate, with the digest of no
    // bytes.
    PrivateImage empty;
    ASSERT_TRUE(empty.create(&error));
    const std::unique_ptr<PrivateImage> emptyCopy = empty.duplicate(&error);
    ASSERT_NE(emptyCopy, nullptr);
    EXPECT_EQ(readBack(*emptyCopy), QByteArray());
    EXPECT_EQ(emptyCopy->md5(&error), QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5));
}

TEST_F(PrivateImageTest, AnEmptyCopyReadsBackEmpty)
{
    PrivateImage image;
    QString error;
    ASSERT_TRUE(image.create(&error));
    // Copying an empty source must succeed and leave the image empty.
    ASSERT_TRUE(image.copyFrom(writeSource(QByteArray()), &error));
    EXPECT_EQ(image.size(), 0);
    EXPECT_EQ(readBack(image), QByteArray());
}

TEST_F(PrivateImageTest, CreateStartsAfresh)
{
    PrivateImage image;
    QString error;
    ASSERT_TRUE(image.create(&error));
    ASSERT_TRUE(image.write("old", &error));
    // A second create drops "old", so only "new" reads back.
    ASSERT_TRUE(image.create(&error));
    ASSERT_TRUE(image.write("new", &error));
    EXPECT_EQ(readBack(image), QByteArray("new"));
}

TEST_F(PrivateImageTest, FailuresSayWhy)
{
    PrivateImage image;
    QString error;
    QFile file;
    // Before create there is no file, so openInto and append both fail.
    EXPECT_FALSE(image.openInto(file)); // not created yet
    EXPECT_FALSE(image.append("abc", 3, &error));
    EXPECT_FALSE(error.isEmpty());

    ASSERT_TRUE(image.create(&error));
    ASSERT_TRUE(image.write("abc", &error));
    error.clear();
    // A failed copyFrom leaves the 3 bytes already written in place.
    EXPECT_FALSE(image.copyFrom(m_files.filePath("missing.bin"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(image.size(), 3);

    QBuffer closed;
    error.clear();
    // The QBuffer was never opened, so copyTo has nowhere to write.
    EXPECT_FALSE(image.copyTo(closed, &error));
    EXPECT_FALSE(error.isEmpty());

    // With TempFolder::kVariable naming a folder that does not exist, create must fail and say
    // why.
    qputenv(TempFolder::kVariable, m_files.filePath("no/such/folder").toLocal8Bit());
    PrivateImage nowhere;
    error.clear();
    EXPECT_FALSE(nowhere.create(&error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
