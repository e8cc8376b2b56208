/*
 * Checks PrivateImage, a copy of a firmware file kept in the temporary directory. create() makes
 * one file there without group or other access, copyFrom() or write() fills it, and seal() removes
 * its name so the directory is empty again. After seal(), openInto() reads the same bytes from the
 * start on each open. The fixture points TMPDIR at a fresh QTemporaryDir so that leftovers()
 * counts only PrivateImage's files, and TearDown puts the saved value back for the tests that
 * follow.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "firmware/PrivateImage.h"

namespace {

class PrivateImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTmp); }

    QStringList leftovers() const { return QDir(m_tmp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot); }
    QString writeSource(const QByteArray &bytes)
    {
        const QString path = m_files.filePath("motor.bin");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_tmp;
    QTemporaryDir m_files;
    QByteArray m_savedTmp;
};

TEST_F(PrivateImageTest, CopyIsPrivateThenNameless)
{
    const QByteArray original = QByteArray("firmware image ").repeated(5000);
    const QString source = writeSource(original);
    PrivateImage image;
    QString error;
    ASSERT_TRUE(image.create(&error)) << error.toStdString();
    // Exactly one file: the private copy, which keeps its name until seal().
    ASSERT_EQ(leftovers().size(), 1);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Masking with the group and other bits must leave nothing, so only the owner can read or
    // write the copy.
    EXPECT_EQ(QFile(image.path()).permissions() & others, QFileDevice::Permissions());
    ASSERT_TRUE(image.copyFrom(source, &error)) << error.toStdString();
    ASSERT_TRUE(image.seal(&error)) << error.toStdString();
    // After seal() no name is left in the directory, yet size() and openInto() still reach the
    // bytes.
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_EQ(image.size(), original.size());

    // The operator's file changes; the copy does not.
    writeSource(QByteArray(100, 'x'));
    QFile file;
    ASSERT_TRUE(image.openInto(file));
    EXPECT_EQ(file.size(), original.size());
    EXPECT_EQ(file.readAll(), original);
    // Reopened later (a restart), it reads from the start again.
    file.close();
    ASSERT_TRUE(image.openInto(file));
    // The content is "firmware image " repeated, so the last six bytes are "image ", read after a
    // seek from a fresh open.
    ASSERT_TRUE(file.seek(original.size() - 6));
    EXPECT_EQ(file.read(6), QByteArray("image "));
}

TEST_F(PrivateImageTest, BytesAndFailures)
{
    PrivateImage image;
    QString error;
    QFile file;
    // openInto must fail before create() and seal(), leaving file unopened.
    EXPECT_FALSE(image.openInto(file)); // not sealed yet
    ASSERT_TRUE(image.create(&error));
    EXPECT_FALSE(image.copyFrom(m_files.filePath("missing.bin"), &error));
    EXPECT_FALSE(error.isEmpty());
    // An empty write succeeds, and sealing it gives an image of size 0 that reads as empty.
    ASSERT_TRUE(image.write(QByteArray(), &error));
    ASSERT_TRUE(image.seal(&error));
    EXPECT_EQ(image.size(), 0);
    ASSERT_TRUE(image.openInto(file));
    EXPECT_TRUE(file.readAll().isEmpty());
}

TEST_F(PrivateImageTest, NothingLeftWhenNeverSealed)
{
    {
        PrivateImage image;
        QString error;
        ASSERT_TRUE(image.create(&error));
        ASSERT_TRUE(image.write("abc", &error));
        EXPECT_EQ(leftovers().size(), 1);
    }
    // Destroying an image that was never sealed removes its named file.
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
