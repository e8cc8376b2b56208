/*
 * Runs upgrade commands against a simulated serial line, passing slavePath() as --port, and checks
 * output lines, JSON results, exit codes and the image each device stored. The CliUpgrade fixture
 * makes a 5000-byte pattern image in SetUp. startLine must come before upgrade, because it starts
 * the simulator and writes the image file whose path upgrade passes. Tests set fault knobs before
 * the run, such as refusals, dropped or corrupted replies and silence, then check that faults
 * within the resend bound still deliver the image and that faults beyond it end with a stated
 * reason. Broken or foreign encrypted files must end with exit code 4 before any frame is sent.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>

#include "CliRunner.h"
#include "support/FileContents.h"
#include "support/OtherKeyCipher.h"
#include "support/PatternImage.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "support/SimFixture.h"

namespace {

class CliUpgrade : public ::testing::Test
{
protected:
    void SetUp() override { image = patternImage(5000, 7); }

    // Returns false if the simulator does not start or the image cannot be written. imagePath is
    // set only after the start succeeds.
    bool startLine(const std::vector<uint8_t> &ids)
    {
        if (!sim.start(ids))
            return false;
        imagePath = sim.tempPath(QStringLiteral("motor.bin"));
        return writeFile(imagePath, image);
    }

    // An empty file argument means the fixture's imagePath. The extra options go after the
    // positional file, so the tool must accept options placed after it.
    CliRun upgrade(const QString &ids, const QStringList &extra = {}, const QString &file = QString())
    {
        return CliRunner::run(QStringList{"upgrade", "--port", sim.slavePath(), "--id", ids,
                                          file.isEmpty() ? imagePath : file} +
                              extra);
    }

    SimFixture sim;
    QByteArray image;
    QString imagePath;
};

// Anchored at both ends, so only a whole line matches. The id prints as two zero-padded lower-case
// hex digits (1 gives "0x01"), the byte count in decimal, and the time and rate can be any value.
QString okLinePattern(int id, int bytes)
{
    return QStringLiteral("^Device\\[id: 0x%1\\] upgrade ok, %2 bytes in [0-9.]+ s \\([0-9]+ bytes/s\\)$")
        .arg(id, 2, 16, QLatin1Char('0'))
        .arg(bytes);
}

int countMatching(const QStringList &lines, const QString &pattern)
{
    const QRegularExpression expression(pattern);
    int count = 0;
    for (const QString &line : lines)
        count += expression.match(line).hasMatch() ? 1 : 0;
    return count;
}

} // namespace

TEST_F(CliUpgrade, ThreeControllersOneRefusingItsEndGiveTwoOkLinesOneFailureAndExitCodeOne)
{
    ASSERT_TRUE(startLine({1, 2, 3})) << sim.errorString().toStdString();
    // Only device 2 refuses the end of its upgrade; devices 1 and 3 are untouched.
    sim.device(2).refuseEnds = 1;

    const CliRun run = upgrade(QStringLiteral("1,2,3"));
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    // One failed device is enough for exit code 1, yet the other two are still flashed and
    // reported.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines = run.outLines();
    EXPECT_EQ(countMatching(lines, okLinePattern(1, 5000)), 1) << run.out.toStdString();
    EXPECT_EQ(countMatching(lines, okLinePattern(3, 5000)), 1) << run.out.toStdString();
    EXPECT_EQ(countMatching(lines, QStringLiteral(
                                       "^Device\\[id: 0x02\\] upgrade failed: end refused \\(recode 1\\), ")),
              1)
        << run.out.toStdString();
    // The window's start line, once per controller, in order.
    EXPECT_EQ(lines.filter(QStringLiteral("start update ,file size is 5000 bytes")).size(), 3);

    EXPECT_EQ(sim.device(1).storedImage(), image);
    EXPECT_EQ(sim.device(3).storedImage(), image);
    // The refused end leaves device 2 with nothing stored.
    EXPECT_EQ(sim.device(2).storedCount(), 0);
}

TEST_F(CliUpgrade, AnEncryptedFileIsDecryptedInMemoryAndTheDeviceGetsThePlainImage)
{
    ASSERT_TRUE(startLine({5})) << sim.errorString().toStdString();
    AesCipher cipher;
    QByteArray enc;
    ASSERT_TRUE(EncFileFormat::build(cipher, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &enc));
    // The upper-case extension still takes the decrypting path, as the plain image stored below
    // shows.
    const QString encPath = sim.tempPath(QStringLiteral("motor.ENC"));
    ASSERT_TRUE(writeFile(encPath, enc));

    const CliRun run = upgrade(QStringLiteral("5"), {}, encPath);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(sim.device(5).storedImage(), image);
    // The size announced to the device is the plain image's 5000 bytes, not the encrypted file's
    // length.
    EXPECT_EQ(sim.device(5).announcedSize(), 5000u);
    // No plain image of a fixed name is left behind, here or in the working directory.
    EXPECT_FALSE(QFile::exists(QStringLiteral("tmp.bin")));
    EXPECT_FALSE(QFile::exists(sim.tempPath(QStringLiteral("tmp.bin"))));
}

TEST_F(CliUpgrade, ABrokenOrForeignEncryptedFileIsExitCodeFourAndNothingIsSent)
{
    ASSERT_TRUE(startLine({1})) << sim.errorString().toStdString();
    AesCipher cipher;
    QByteArray good;
    ASSERT_TRUE(EncFileFormat::build(cipher, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &good));
    QByteArray flipped = good;
    // Flips one bit of byte 100, which is past the 49 bytes kept by the "too short" case.
    flipped[100] = static_cast<char>(flipped[100] ^ 0x01);
    OtherKeyCipher otherKey;
    QByteArray foreign;
    // Same image, same layout, different key, so only decryption can tell the file apart.
    ASSERT_TRUE(EncFileFormat::build(otherKey, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &foreign));
    // The header's image digest is wrong, and its checksums are made to hold again.
    QByteArray wrongDigest = good;
    wrongDigest[EncFileFormat::kImageMd5Offset] =
        static_cast<char>(wrongDigest[EncFileFormat::kImageMd5Offset] ^ 0x01);
    // seal makes the header's checksums hold again, so only the image digest check can catch this
    // file.
    ASSERT_TRUE(EncFileFormat::seal(&wrongDigest));

    struct Case
    {
        const char *name;
        QByteArray file;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"payload byte changed", flipped, "ENC file verify error!"},
        {"too short", good.left(49), "ENC file length error!"},
        {"made with another key", foreign, "does not match the image MD5"},
        {"wrong image MD5 in the header", wrongDigest, "does not match the image MD5"},
    };
    for (const Case &broken : cases) {
        SCOPED_TRACE(broken.name);
        const QString path = sim.tempPath(QStringLiteral("broken.enc"));
        ASSERT_TRUE(writeFile(path, broken.file));
        const CliRun run = upgrade(QStringLiteral("1"), {}, path);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_TRUE(run.err.contains(QLatin1String(broken.text))) << run.err.toStdString();
    }
    // A missing file also gives exit code 4.
    const CliRun missing = upgrade(QStringLiteral("1"), {}, sim.tempPath(QStringLiteral("absent.bin")));
    ASSERT_TRUE(missing.finished) << missing.err.toStdString();
    EXPECT_EQ(missing.exitCode, 4);
    // No frame reached the line over all five runs, so each file check happens before the port is
    // used.
    EXPECT_EQ(sim.simulator().framesReceived(), 0);
}

TEST_F(CliUpgrade, RefusedRequestIsExitCodeOne)
{
    ASSERT_TRUE(startLine({1})) << sim.errorString().toStdString();
    sim.device(1).refuseRequests = 1;
    const CliRun run = upgrade(QStringLiteral("1"));
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("upgrade failed: request refused (recode 1)")) << run.out.toStdString();
    // A refused request is final: no chunk follows it.
    EXPECT_EQ(sim.device(1).frameCount(0x0082), 0);
}

TEST_F(CliUpgrade, FaultsWithinTheResendBoundStillDeliverTheImage)
{
    ASSERT_TRUE(startLine({1})) << sim.errorString().toStdString();
    // Replies count from 1: the version answer, the request's answer, then one per chunk frame.
    // A refused chunk is sent again within the same bound.
    sim.simulator().replyFaults().dropReplies = {3, 7, 8};
    // The dropped replies 3, 7 and 8 and the corrupted replies 5 and 13 are the five lost answers
    // counted below.
    sim.simulator().replyFaults().corruptReplies = {5, 13};
    // Chunk 9 is refused three times before it is taken.
    sim.device(1).refuseChunks = {{9, 3}};

    // --timeout 150 keeps each lost answer short. --json makes the result one JSON line holding
    // ok, bytes and resends.
    const CliRun run = upgrade(QStringLiteral("1"), {"--timeout", "150", "--resends", "3", "--json"});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(sim.device(1).storedImage(), image);
    const std::vector<QJsonObject> results = run.outJsonLines();
    ASSERT_EQ(results.size(), 1u) << run.out.toStdString();
    const QJsonObject result = results.at(0);
    EXPECT_TRUE(result.value("ok").toBool());
    EXPECT_EQ(result.value("bytes").toInt(), 5000);
    // Five lost answers and three refusals: each costs exactly one resend.
    EXPECT_EQ(result.value("resends").toInt(), 8);
}

TEST_F(CliUpgrade, BeyondTheResendBoundItFailsInsteadOfHanging)
{
    // exitCode is 3 for a case that ends without an answer and 1 for a case the device keeps
    // refusing; reason is the text the failure line must contain.
    struct Case
    {
        const char *name;
        std::set<int> dropped;
        std::map<uint32_t, int> refusedChunks;
        bool silent;
        int exitCode;
        const char *reason;
    };
    // No --resends is given, so each frame gets its first send plus 5 resends, six in all, which
    // is why "refused 6 times" and six dropped replies are enough to fail.
    const std::vector<Case> cases = {
        // After the version answer, chunk 1 is the third frame: its six sends bring replies 4 to 9.
        {"every answer to chunk 1 lost",
         {4, 5, 6, 7, 8, 9},
         {},
         false,
         3,
         "no answer to chunk 1 after 5 resends"},
        {"a silent controller", {}, {}, true, 3, "no answer to the upgrade request after 5 resends"},
        {"chunk 12 refused again and again", {}, {{12, 100}}, false, 1, "chunk 12 refused 6 times"},
    };
    for (const Case &fault : cases) {
        SCOPED_TRACE(fault.name);
        // Each case gets a fresh line, so no fault carries over into the next case.
        SimFixture line;
        ASSERT_TRUE(line.start({1})) << line.errorString().toStdString();
        line.simulator().replyFaults().dropReplies = fault.dropped;
        line.device(1).refuseChunks = fault.refusedChunks;
        line.device(1).silent = fault.silent;
        const QString path = line.tempPath(QStringLiteral("motor.bin"));
        ASSERT_TRUE(writeFile(path, image));

        const CliRun run =
            CliRunner::run({"upgrade", "--port", line.slavePath(), "--id", "1", "--timeout", "100", path});
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, fault.exitCode) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String(fault.reason))) << run.out.toStdString();
        // In every case the failed upgrade leaves nothing stored.
        EXPECT_EQ(line.device(1).storedCount(), 0);
    }
}
