/*
 * Runs the real zoviz-cli `enc` commands (encrypt, decrypt, verify, info) as child processes
 * through CliRunner and checks their exit codes, their stdout and stderr lines, and what they
 * leave on disk. Each test works inside a fresh temporary folder and builds its inputs there:
 * plain images, the hand-made 53-byte reference file, damaged copies of it, links, pipes and
 * sparse files. Exit code 4 marks a file that is bad or cannot be read, and 2 marks a usage error.
 * On failure, decrypt prints the format's own text and then a line naming the file, and it must
 * leave no output behind.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CliRunner.h"
#include "core/firmware/EncTestFiles.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "support/OtherKeyCipher.h"

namespace {

// The documented 53-byte file of the image "abc": type 0, selectors 0, caller value 0, time 0.
QByteArray abcFile()
{
    // The parts, in order: 16 header bytes, the 16-byte image MD5, the header CRC16 stored low
    // byte first (ed42 is read as 0x42ed), the 3 payload bytes "abc", and the 16-byte file MD5, so
    // 16+16+2+3+16 = 53 bytes.
    return QByteArray::fromHex("00000000000000030000000000000004"
                               "900150983cd24fb0d6963f7d28e17f72"
                               "ed42"
                               "616263"
                               "27a2686d479d8d2ccc64f1b5e841d39b");
}

// Each test gets its own QTemporaryDir, which is removed when the fixture is destroyed. That is
// why every test first asserts it is valid before building paths with path().
class CliEnc : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CliEnc, EncryptThenDecryptGivesTheImageBackForBothTypes)
{
    ASSERT_TRUE(dir.isValid());
    QByteArray image(300, '\0');
    // The char cast wraps i*7+3 modulo 256, so the 300 bytes form a varied pattern rather than a
    // run of equal bytes.
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    // Both passes use the same motor.bin, so the second encrypt must replace the .enc left by the
    // first. The size checked below tells which type wrote it.
    for (const char *type : {"0", "1"}) {
        SCOPED_TRACE(type);
        const QString bin = path(QStringLiteral("motor.bin"));
        ASSERT_TRUE(writeFile(bin, image));
        const CliRun encrypt = CliRunner::run({"enc", "encrypt", bin, "--type", type, "--selectors",
                                               "0x12,52", "--caller-value", "0xCAFEF00D"});
        ASSERT_TRUE(encrypt.finished) << encrypt.err.toStdString();
        EXPECT_EQ(encrypt.exitCode, 0) << encrypt.err.toStdString();
        EXPECT_EQ(encrypt.outLines(), (QStringList{"Encrypt OK!", bin + ".enc"}));

        const QByteArray enc = readFile(bin + ".enc");
        // Type 1 pads 300 bytes to two whole chunks; type 0 stores them as they are.
        EXPECT_EQ(enc.size(), QByteArray(type) == "1" ? 562 : 350);
        EXPECT_EQ(static_cast<uint8_t>(enc.at(0)), 0x12);
        EXPECT_EQ(static_cast<uint8_t>(enc.at(1)), 52);
        // The caller value 0xCAFEF00D is stored low byte first at offsets 2 to 5, right after the
        // two selectors. The selectors were given as "0x12,52", so both hex and decimal forms are
        // accepted.
        EXPECT_EQ(enc.mid(2, 4), QByteArray::fromHex("0DF0FECA"));

        const QString back = path(QStringLiteral("back.bin"));
        const CliRun decrypt = CliRunner::run({"enc", "decrypt", bin + ".enc", back});
        ASSERT_TRUE(decrypt.finished) << decrypt.err.toStdString();
        EXPECT_EQ(decrypt.exitCode, 0) << decrypt.err.toStdString();
        EXPECT_EQ(decrypt.outLines(), (QStringList{"ENC file verify OK!", "Decrypt OK!"}));
        EXPECT_EQ(readFile(back), image);
    }
}

TEST_F(CliEnc, InfoShowsTheHeaderOfTheDocumentedFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path(QStringLiteral("abc.enc"));
    ASSERT_TRUE(writeFile(file, abcFile()));
    const CliRun run = CliRunner::run({"enc", "info", file});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.outLines();
    for (const char *expected :
         {"file size:        53 bytes", "encryption type:  0 (not encrypted)", "image size:       3 bytes",
          "image time:       1970-01-01T00:00:00Z (0)", "format mark:      4",
          "image MD5:        900150983cd24fb0d6963f7d28e17f72", "header CRC16:     holds (0x42ed)",
          "payload:          3 bytes", "file MD5:         holds (27a2686d479d8d2ccc64f1b5e841d39b)",
          "decrypted image:  matches the image MD5"})
        EXPECT_TRUE(lines.contains(QLatin1String(expected))) << expected << "\n" << run.out.toStdString();

    const CliRun json = CliRunner::run({"enc", "info", file, "--json"});
    // The same file is inspected again with --json, and the keys checked here must agree with the
    // text lines above.
    const QJsonObject info = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(info.value("imageSize").toInt(), 3);
    EXPECT_EQ(info.value("encryptionType").toInt(), 0);
    EXPECT_EQ(info.value("imageTimeText").toString(), "1970-01-01T00:00:00Z");
    EXPECT_TRUE(info.value("headerCrcHolds").toBool());
    EXPECT_TRUE(info.value("fileMd5Holds").toBool());
}

TEST_F(CliEnc, InfoShowsTheImageTimeOfAnEncryptedFileAsADate)
{
    ASSERT_TRUE(dir.isValid());
    const QString bin = path(QStringLiteral("dated.bin"));
    ASSERT_TRUE(writeFile(bin, QByteArray(1000, 'z')));
    // 2021-03-04 05:06:07 UTC.
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    QFile file(bin);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // encrypt takes the image time from the .bin's modification time, so the stamp must be set
    // before encrypting for the date to show in info.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    ASSERT_EQ(CliRunner::run({"enc", "encrypt", bin}).exitCode, 0);

    const CliRun run = CliRunner::run({"enc", "info", bin + ".enc"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.outLines().contains(
        QStringLiteral("image time:       2021-03-04T05:06:07Z (%1)").arg(stamp.toSecsSinceEpoch())))
        << run.out.toStdString();
    // 1000 bytes under type 1 round up to four 256-byte chunks, hence a payload of 1024.
    EXPECT_TRUE(run.outLines().contains("encryption type:  1 (AES-128-CBC per 256-byte chunk)"));
    EXPECT_TRUE(run.outLines().contains("payload:          1024 bytes"));
}

TEST_F(CliEnc, BrokenFilesAreExitCodeFourWithTheFormatsTexts)
{
    ASSERT_TRUE(dir.isValid());
    QByteArray payloadChanged = abcFile();
    // Offset 35 is 16 + 16 + 2 + 1, the second payload byte. The header CRC still holds, so only
    // the file MD5 catches the change.
    payloadChanged[35] = 'X';
    QByteArray headerChanged = abcFile();
    // Offset 2 lies in the caller value inside the header, so the header CRC16 no longer holds.
    headerChanged[2] = 1;
    struct Case
    {
        const char *name;
        QByteArray file;
        const char *verifyText;
    };
    // Cutting to 49 bytes drops 4 bytes of the file MD5, leaving the file shorter than its header
    // claims.
    const std::vector<Case> cases = {
        {"49 bytes", abcFile().left(49), "ENC file length error!"},
        {"payload byte changed", payloadChanged, "ENC file verify error!"},
        {"header byte changed", headerChanged, "ENC file Header Verify Failed!"},
    };
    for (const Case &broken : cases) {
        SCOPED_TRACE(broken.name);
        const QString file = path(QStringLiteral("broken.enc"));
        ASSERT_TRUE(writeFile(file, broken.file));

        const CliRun verify = CliRunner::run({"enc", "verify", file});
        EXPECT_EQ(verify.exitCode, 4);
        EXPECT_EQ(verify.errLines(), QStringList{broken.verifyText});

        const QString out = path(QStringLiteral("out.bin"));
        const CliRun decrypt = CliRunner::run({"enc", "decrypt", file, out});
        EXPECT_EQ(decrypt.exitCode, 4);
        // The format's own reason first, then what it means for this file.
        EXPECT_EQ(decrypt.errLines(),
                  (QStringList{
                      broken.verifyText,
                      QStringLiteral("zoviz-cli: %1: the encrypted firmware file could not be decrypted (%2)")
                          .arg(file, broken.verifyText)}));
        // The failing decrypt must not create the output at all, even empty.
        EXPECT_FALSE(QFile::exists(out));

        const CliRun info = CliRunner::run({"enc", "info", file});
        EXPECT_EQ(info.exitCode, 4);
    }
    const CliRun absent = CliRunner::run({"enc", "verify", path(QStringLiteral("absent.enc"))});
    EXPECT_EQ(absent.exitCode, 4);
    // A missing input yields only the format's text, with no second zoviz-cli line.
    EXPECT_EQ(absent.errLines(), QStringList{"ENC File not exists!"});
}

TEST_F(CliEnc, AFileMadeWithAnotherKeyIsCaughtByTheImageDigest)
{
    ASSERT_TRUE(dir.isValid());
    OtherKeyCipher otherKey;
    const QByteArray image(700, 'q');
    QByteArray foreign;
    // The file is built with a cipher other than the tool's. Its header CRC and file MD5 are
    // computed over those foreign bytes, so they hold when checked.
    ASSERT_TRUE(EncFileFormat::build(otherKey, image, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &foreign));
    const QString file = path(QStringLiteral("foreign.enc"));
    ASSERT_TRUE(writeFile(file, foreign));

    // The file's own checks hold: only the digest of the decrypted image tells.
    EXPECT_EQ(CliRunner::run({"enc", "verify", file}).exitCode, 0);
    const QString out = path(QStringLiteral("foreign.bin"));
    const CliRun decrypt = CliRunner::run({"enc", "decrypt", file, out});
    EXPECT_EQ(decrypt.exitCode, 4);
    ASSERT_FALSE(decrypt.errLines().isEmpty());
    EXPECT_TRUE(decrypt.errLines().first().contains("does not match the image MD5"))
        << decrypt.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    // The wrong bytes are never written, not even for a moment: a file already there stays.
    ASSERT_TRUE(writeFile(out, "keep me"));
    EXPECT_EQ(CliRunner::run({"enc", "decrypt", file, out}).exitCode, 4);
    EXPECT_EQ(readFile(out), QByteArray("keep me"));
    const CliRun info = CliRunner::run({"enc", "info", file});
    EXPECT_EQ(info.exitCode, 4);
    EXPECT_TRUE(info.outLines().contains("decrypted image:  does not match the image MD5"));
}

// Whatever way an output leads back to the command's input, the input is kept and nothing is
// written: a usage error that names both.
TEST_F(CliEnc, AnOutputThatIsTheInputIsRefusedAndTheInputKept)
{
    ASSERT_TRUE(dir.isValid());
    const QString enc = path(QStringLiteral("abc.enc"));
    ASSERT_TRUE(writeFile(enc, abcFile()));
    const QString bin = path(QStringLiteral("x.bin"));
    ASSERT_TRUE(writeFile(bin, "plain image"));
    // FILE.enc is made a link to FILE, so encrypt's default output name leads back to its own
    // input.
    ASSERT_TRUE(QFile::link(bin, bin + ".enc"));
    // link.bin points at abc.enc, giving decrypt an output name that is different text but the
    // same file.
    ASSERT_TRUE(QFile::link(enc, path(QStringLiteral("link.bin"))));
    const struct
    {
        const char *name;
        QStringList arguments;
        QString output;
        QString input;
    } cases[] = {
        {"decrypt onto itself", {"enc", "decrypt", enc, enc}, enc, enc},
        {"decrypt onto a link to itself", {"enc", "decrypt", enc, path("link.bin")}, path("link.bin"), enc},
        {"decrypt onto itself by another spelling",
         {"enc", "decrypt", enc, dir.path() + "/./abc.enc"},
         dir.path() + "/./abc.enc",
         enc},
        {"encrypt where FILE.enc is a link to FILE", {"enc", "encrypt", bin}, bin + ".enc", bin},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const CliRun run = CliRunner::run(each.arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        // Exit code 2 marks a usage error, which is distinct from the 4 used for bad files. The
        // message names the output as given and the input as given.
        EXPECT_EQ(run.errLines(),
                  QStringList{"zoviz-cli: the output " + each.output + " is the input " + each.input +
                              "; it would be overwritten, choose another output"});
        EXPECT_TRUE(run.outLines().isEmpty());
        EXPECT_EQ(readFile(enc), abcFile());
        EXPECT_EQ(readFile(bin), QByteArray("plain image"));
    }
}

TEST_F(CliEnc, DecryptLeavesNoPartialOutput)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path(QStringLiteral("abc.enc"));
    ASSERT_TRUE(writeFile(file, abcFile()));
    const QString nowhere = path(QStringLiteral("no/such/folder/abc.bin"));
    const CliRun failed = CliRunner::run({"enc", "decrypt", file, nowhere});
    EXPECT_EQ(failed.exitCode, 4);
    ASSERT_EQ(failed.errLines().size(), 1);
    EXPECT_TRUE(failed.errLines().first().startsWith("zoviz-cli: " + nowhere + ": "))
        << failed.err.toStdString();
    EXPECT_TRUE(failed.outLines().isEmpty());
    // Hidden entries are listed too, so no temporary or partial file of any name may be left in
    // the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"abc.enc"});

    // Nor does a full disk: the earlier image stays whole.
    const QString earlier = path(QStringLiteral("earlier.bin"));
    ASSERT_TRUE(writeFile(earlier, "earlier image"));
    CliRun full;
    {
        // The limit lives only in this block, so just the run is under it and the later read of
        // earlier.bin is not.
        const FileSizeLimit limit(2);
        ASSERT_TRUE(limit.active());
        full = CliRunner::run({"enc", "decrypt", file, earlier});
    }
    EXPECT_EQ(full.exitCode, 4) << full.err.toStdString();
    // The earlier content surviving shows that decrypt does not truncate the destination before
    // the new image is complete.
    EXPECT_EQ(readFile(earlier), QByteArray("earlier image"));
}

TEST_F(CliEnc, DecryptWritesIntoAPipeWithoutReplacingIt)
{
    ASSERT_TRUE(dir.isValid());
    const QString file = path(QStringLiteral("abc.enc"));
    ASSERT_TRUE(writeFile(file, abcFile()));
    const QString pipe = path(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A reader first, so that the tool's open does not wait for one.
    const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const CliRun run = CliRunner::run({"enc", "decrypt", file, pipe});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    char received[8] = {};
    // The reader was opened non-blocking, and the tool has already exited, so the 3 bytes "abc"
    // must already be in the pipe.
    EXPECT_EQ(::read(reader, received, sizeof received), 3);
    EXPECT_EQ(QByteArray(received), QByteArray("abc"));
    ::close(reader);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &status), 0);
    // The path is still a FIFO, so decrypt wrote into the pipe rather than replacing it with a
    // regular file.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST_F(CliEnc, EncryptRefusesANameNotEndingInBin)
{
    ASSERT_TRUE(dir.isValid());
    const QString text = path(QStringLiteral("image.txt"));
    ASSERT_TRUE(writeFile(text, "abc"));
    const CliRun run = CliRunner::run({"enc", "encrypt", text});
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.errLines(), QStringList{"Not Bin File, file name must end with .bin!"});
    EXPECT_FALSE(QFile::exists(text + ".enc"));
}

namespace {

// For runs that must end at once; a guard only, far beyond what they take.
constexpr int kPromptMs = 30000;

} // namespace

// Each input here would hang or exhaust memory if read: /dev/zero never ends, a pipe waits for a
// writer, and the sparse file exceeds the address-space bound. So refusal must come before any
// read, with kPromptMs as the guard.
TEST_F(CliEnc, EncryptRefusesWhatItCannotTakeBeforeReadingIt)
{
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.bin")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.bin")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    // loop-a.bin and loop-b.bin point at each other, so resolving either never reaches a file.
    ASSERT_TRUE(QFile::link(path("loop-b.bin"), path("loop-a.bin")));
    ASSERT_TRUE(QFile::link(path("loop-a.bin"), path("loop-b.bin")));
    // 3 GiB, more than the image size field can carry; no block of it is written.
    QFile huge(path("huge.bin"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 3 GiB is 3221225472 bytes, past the 2147483647 stated in the expected reason.
    ASSERT_TRUE(huge.resize(3ll << 30));
    huge.close();

    struct Case
    {
        const char *name;
        const char *formatText;
        const char *reason;
    };
    const Case cases[] = {
        {"zero.bin", "Open Bin file error!", "not a file (a device)"},
        {"pipe.bin", "Open Bin file error!", "not a file (a pipe)"},
        {"folder.bin", "Open Bin file error!", "not a file (a folder)"},
        {"loop-a.bin", "Bin File not exists!", "too many levels of links"},
        {"huge.bin", "Open Bin file error!",
         "the image is too large: 3221225472 bytes, at most 2147483647 fit an encrypted firmware file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString input = path(QString::fromLatin1(c.name));
        const CliRun run =
            CliRunner::runLimited({"enc", "encrypt", input}, CliRunner::kBoundedAddressSpace, kPromptMs);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 4);
        // Each refusal gives two lines: the format's fixed text, then a zoviz-cli line with the
        // specific reason for that input.
        EXPECT_EQ(run.errLines(),
                  (QStringList{c.formatText, QStringLiteral("zoviz-cli: %1: %2").arg(input, c.reason)}));
        EXPECT_TRUE(run.outLines().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(input + ".enc"));
    }
}

TEST_F(CliEnc, ALinkLoopIsToldFromAMissingFile)
{
    ASSERT_TRUE(dir.isValid());
    const QString loop = path(QStringLiteral("loop.enc"));
    // loop.enc and loop.enc.other point at each other. dangling.enc, below, points at a file that
    // is never created.
    ASSERT_TRUE(QFile::link(loop + ".other", loop));
    ASSERT_TRUE(QFile::link(loop, loop + ".other"));
    const QString dangling = path(QStringLiteral("dangling.enc"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("absent.enc")), dangling));

    struct Case
    {
        QString input;
        QStringList decryptErr;
        QStringList verifyErr;
    };
    // decrypt tells the loop and the dangling link apart by reason. verify and info print the
    // format's "ENC File not exists!" for both, adding the link-loop line only for the loop.
    const Case cases[] = {
        {loop,
         {"zoviz-cli: " + loop + ": too many levels of links"},
         {"ENC File not exists!", "zoviz-cli: " + loop + ": too many levels of links"}},
        {dangling, {"zoviz-cli: " + dangling + ": no such file"}, {"ENC File not exists!"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const CliRun decrypt = CliRunner::run({"enc", "decrypt", c.input, path(QStringLiteral("out.bin"))});
        EXPECT_EQ(decrypt.exitCode, 4);
        EXPECT_EQ(decrypt.errLines(), c.decryptErr);
        const CliRun verify = CliRunner::run({"enc", "verify", c.input});
        EXPECT_EQ(verify.exitCode, 4);
        EXPECT_EQ(verify.errLines(), c.verifyErr);
        const CliRun info = CliRunner::run({"enc", "info", c.input});
        EXPECT_EQ(info.exitCode, 4);
        EXPECT_EQ(info.errLines(), c.verifyErr);
    }
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out.bin"))));
}

TEST_F(CliEnc, HeadersThatContradictTheFileFailNamingTheField)
{
    ASSERT_TRUE(dir.isValid());
    // Each case pairs a damaged file with the exact text the format gives for it. The same text
    // must come from verify, decrypt and info.
    for (const EncTestFiles::ContradictingHeader &c : EncTestFiles::contradictingHeaders()) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("contradicting.enc"));
        ASSERT_TRUE(writeFile(file, EncTestFiles::contradictingFile(c)));

        const CliRun verify = CliRunner::run({"enc", "verify", file});
        EXPECT_EQ(verify.exitCode, 4);
        EXPECT_EQ(verify.errLines(), QStringList{c.text});
        EXPECT_TRUE(verify.outLines().isEmpty());

        const QString out = path(QStringLiteral("out.bin"));
        const CliRun decrypt = CliRunner::run({"enc", "decrypt", file, out});
        EXPECT_EQ(decrypt.exitCode, 4);
        EXPECT_EQ(
            decrypt.errLines(),
            (QStringList{c.text, QStringLiteral("zoviz-cli: %1: the encrypted firmware file could not be "
                                                "decrypted (%2)")
                                     .arg(file, c.text)}));
        EXPECT_FALSE(QFileInfo::exists(out));

        const CliRun info = CliRunner::run({"enc", "info", file});
        EXPECT_EQ(info.exitCode, 4);
        EXPECT_EQ(info.errLines(), QStringList{c.text});
        // info still prints its report for such a file. The size check fails there, and the file
        // MD5 is reported as not checked rather than as failing.
        EXPECT_TRUE(info.outLines().contains(QStringLiteral("size check:       fails")))
            << info.out.toStdString();
        EXPECT_TRUE(info.outLines().contains(QStringLiteral("file MD5:         not checked")))
            << info.out.toStdString();
    }
}
