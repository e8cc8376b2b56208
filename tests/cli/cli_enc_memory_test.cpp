// zoviz-cli reads an encrypted firmware file in bounded pieces, whatever its size: every run here
// gets an address space far smaller than the file it reads (ulimit -v), so a program that held the
// file whole would fail to allocate. The large files are sparse and cost no disk.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFileInfo>
#include <QTemporaryDir>

#include "CliRunner.h"
#include "firmware/EncFileFormat.h"
#include "support/SparseEncFile.h"

namespace {

class CliEncMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CliRunner::limitsAddressSpace())
            GTEST_SKIP() << "the address space of a sanitized build cannot be limited";
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CliEncMemory, AFileLargerThanTheBoundIsVerifiedShownAndDecrypted)
{
    const qint64 imageLength = 2 * CliRunner::kBoundedAddressSpace;
    const QString file = path(QStringLiteral("large.enc"));
    ASSERT_TRUE(SparseEncFile::writeZeroImage(file, imageLength));

    const CliRun verify = CliRunner::runLimited({"enc", "verify", file});
    ASSERT_TRUE(verify.finished) << verify.err.toStdString();
    EXPECT_EQ(verify.exitCode, 0) << verify.err.toStdString();
    EXPECT_EQ(verify.outLines(), QStringList{"ENC file verify OK!"});

    const CliRun info = CliRunner::runLimited({"enc", "info", file});
    ASSERT_TRUE(info.finished) << info.err.toStdString();
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    for (const QString &line : {QStringLiteral("payload:          %1 bytes").arg(imageLength),
                                QStringLiteral("size check:       holds"),
                                QStringLiteral("decrypted image:  matches the image MD5")})
        EXPECT_TRUE(info.outLines().contains(line)) << line.toStdString() << "\n" << info.out.toStdString();

    // The decrypted image is checked against the image MD5 before a byte of it is written.
    const CliRun decrypt = CliRunner::runLimited({"enc", "decrypt", file, "/dev/null"});
    ASSERT_TRUE(decrypt.finished) << decrypt.err.toStdString();
    EXPECT_EQ(decrypt.exitCode, 0) << decrypt.err.toStdString();
    EXPECT_EQ(decrypt.outLines(), (QStringList{"ENC file verify OK!", "Decrypt OK!"}));
}

TEST_F(CliEncMemory, AHugeFileIsRefusedByItsSizeBeforeItIsRead)
{
    // A header that holds, for a 4 KiB image, in front of 5 GiB.
    const qint64 fileLength = 5ll << 30;
    const QString file = path(QStringLiteral("huge.enc"));
    ASSERT_TRUE(SparseEncFile::write(
        file, SparseEncFile::header(EncFileFormat::kTypeAes128Cbc, 4096, QByteArray(16, '\0')), fileLength,
        QByteArray(16, '\0')));
    const QString text = QStringLiteral("ENC file too large: 5368709120 bytes, more than the 2147483698 an "
                                        "encrypted firmware file can have (a 2 GiB payload and 50 bytes)");

    const CliRun verify = CliRunner::runLimited({"enc", "verify", file});
    ASSERT_TRUE(verify.finished) << verify.err.toStdString();
    EXPECT_EQ(verify.exitCode, 4);
    EXPECT_EQ(verify.errLines(), QStringList{text});

    const CliRun info = CliRunner::runLimited({"enc", "info", file});
    ASSERT_TRUE(info.finished) << info.err.toStdString();
    EXPECT_EQ(info.exitCode, 4);
    EXPECT_EQ(info.errLines(), QStringList{text});
    for (const char *line :
         {"file size:        5368709120 bytes", "image size:       4096 bytes", "header CRC16:     holds (0x",
          "size check:       fails", "file MD5:         not checked", "decrypted image:  not checked"})
        EXPECT_TRUE(info.out.contains(QLatin1String(line))) << line << "\n" << info.out.toStdString();

    const QString out = path(QStringLiteral("out.bin"));
    const CliRun decrypt = CliRunner::runLimited({"enc", "decrypt", file, out});
    ASSERT_TRUE(decrypt.finished) << decrypt.err.toStdString();
    EXPECT_EQ(decrypt.exitCode, 4);
    EXPECT_EQ(decrypt.errLines(),
              (QStringList{text, QStringLiteral("zoviz-cli: %1: the encrypted firmware file could not be "
                                                "decrypted (%2)")
                                     .arg(file, text)}));
    EXPECT_FALSE(QFileInfo::exists(out));
}
