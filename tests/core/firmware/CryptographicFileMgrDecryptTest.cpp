/*
 * Tests CryptographicFileMgr's verify and decrypt paths: from a file path to an output path, from
 * an open QFile or bytes in memory to a sink callback, and into a QByteArray. MessageRecorder
 * captures the manager's log lines and signals in order, so each test checks the exact sequence
 * alongside lastError and lastErrorDetail. Files come from EncTestFiles or from
 * EncFileFormat::build with the built-in cipher. Damaged or contradictory files must fail with
 * verify's reason and leave any output untouched. Path, read, write and sink failures each end in
 * one reported reason.
 */
#include "firmware/CryptographicFileMgr.h"

#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "EncTestFiles.h"
#include "MessageRecorder.h"
#include "support/FileSizeLimit.h"

using EncTestFiles::abcFile;
using EncTestFiles::patternImage;
using EncTestFiles::sealedFile;
using Events = std::vector<std::string>;

namespace {

// Event strings as MessageRecorder writes them: a log line with a number and a source, or a signal
// with its text.
const char kVerifyOk[] = "log 1 Verify: ENC file verify OK!";
const char kProcessing[] = "signal: Processing...";

// A successful decrypt: verify passes, processing starts, then success is signalled and logged.
const Events kDecryptOk = {kVerifyOk, kProcessing, "signal: Decrypt OK", "log 1 Decrypt: Decrypt OK!"};
// After a passing verify, any failure to create or write the output, a refusing sink included,
// gives this sequence.
const Events kCannotCreate = {kVerifyOk, kProcessing, "log 3 File: Can not create file!",
                              "signal: Can not create file!"};

const char kCannotCreateText[] = "Can not create file!";

std::string verifyFailed(const char *reason)
{
    return std::string("log 3 Verify: ") + reason;
}

// decrypt logs verify's reason first, then signals and logs its own not-valid message.
Events notValid(const char *reason)
{
    return {verifyFailed(reason), "signal: ENC file not valid", "log 3 Decrypt: ENC file not valid!"};
}

QByteArray builtFile(const QByteArray &image, uint8_t type)
{
    AesCipher cipher;
    QByteArray file;
    // EXPECT rather than ASSERT, so a failed build is recorded as a test failure while the
    // function still returns file.
    EXPECT_TRUE(EncFileFormat::build(cipher, image, 0, 0, 0, 0, type, &file));
    return file;
}

class DecryptTest : public ::testing::Test
{
protected:
    // Every test writes into dir, so a folder that could not be made stops the test before it
    // starts.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Writes file as in.enc and decrypts it to out.bin.
    bool decryptFile(const QByteArray &file)
    {
        EXPECT_TRUE(writeFile(path("in.enc"), file));
        recorder.clear();
        return manager.decrypt(path("in.enc"), path("out.bin"));
    }

    // Leaves a reason behind, as an earlier failed operation does.
    void failOnce()
    {
        // An empty buffer fails verify and sets lastError, so a later success can be seen to clear
        // it.
        EXPECT_FALSE(manager.verify(QByteArray()));
        EXPECT_FALSE(manager.lastError().isEmpty());
    }

    // Decrypts file from memory into a list of the pieces the sink got.
    bool decryptPieces(const QByteArray &file, QList<QByteArray> *pieces)
    {
        recorder.clear();
        // Each piece is copied, since the sink only gets a pointer and length; returning true lets
        // decrypt go on.
        return manager.decrypt(file, [pieces](const char *data, qint64 length) {
            pieces->append(QByteArray(data, static_cast<qsizetype>(length)));
            return true;
        });
    }

    QTemporaryDir dir;
    CryptographicFileMgr manager;
    // Declared after manager, and members are built in declaration order, so manager exists when
    // the recorder attaches to it.
    MessageRecorder recorder{manager};
};

TEST_F(DecryptTest, DocumentedAbcFileVerifiesAndDecryptsToAbc)
{
    EXPECT_TRUE(manager.verify(abcFile()));
    // verify alone emits only its success log line, no signal.
    EXPECT_EQ(recorder.events(), Events{kVerifyOk});

    EXPECT_TRUE(decryptFile(abcFile()));
    EXPECT_EQ(readFile(path("out.bin")), QByteArray("abc"));
    EXPECT_EQ(recorder.events(), kDecryptOk);
}

TEST_F(DecryptTest, DamagedFilesAreRefusedWithTheirReasonAndLeaveTheOutputAlone)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        const char *reason;
    };
    const char kLength[] = "ENC file length error!";
    const char kHeader[] = "ENC file Header Verify Failed!";
    const char kDigest[] = "ENC file verify error!";

    // Files shorter than 50 bytes fail the length check whatever they hold; 49 is one short of the
    // smallest valid file, the empty-image case further down.
    std::vector<Case> cases = {
        {"49 bytes", abcFile().left(49), kLength},
        {"empty", QByteArray(), kLength},
        {"49 zero bytes", QByteArray(49, '\0'), kLength},
    };
    // Flipping the low bit of any of the 34 header bytes must fail the header check.
    for (int offset = 0; offset < 34; ++offset) {
        QByteArray file = abcFile();
        file[offset] = static_cast<char>(file[offset] ^ 0x01);
        cases.push_back({"header byte flipped", file, kHeader});
    }
    // In abcFile, offset 35 lies inside the payload and offset 52 inside the file MD5 after it;
    // both fail the digest check, not the header check.
    QByteArray payloadFlipped = abcFile();
    payloadFlipped[35] = static_cast<char>(payloadFlipped[35] ^ 0x80);
    cases.push_back({"payload byte flipped", payloadFlipped, kDigest});
    QByteArray digestFlipped = abcFile();
    digestFlipped[52] = static_cast<char>(digestFlipped[52] ^ 0x40);
    cases.push_back({"file MD5 byte flipped", digestFlipped, kDigest});
    // A 600-byte type 1 image with byte 300 of its encrypted payload flipped: the damage must be
    // caught by the digest before any output.
    QByteArray encryptedFlipped = builtFile(patternImage(600), 1);
    encryptedFlipped[34 + 300] = static_cast<char>(encryptedFlipped[34 + 300] ^ 0x01);
    cases.push_back({"encrypted payload byte flipped", encryptedFlipped, kDigest});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(testing::Message() << c.name << " (case " << i << ")");

        recorder.clear();
        EXPECT_FALSE(manager.verify(c.file));
        EXPECT_EQ(recorder.events(), Events{verifyFailed(c.reason)});
        EXPECT_EQ(manager.lastError(), c.reason);

        // decrypt's own "not valid" says less than verify's reason, which stays the last error.
        ASSERT_TRUE(writeFile(path("out.bin"), "keep me"));
        EXPECT_FALSE(decryptFile(c.file));
        EXPECT_EQ(recorder.events(), notValid(c.reason));
        EXPECT_EQ(manager.lastError(), c.reason);
        // The earlier out.bin survives: nothing is written before the file has passed
        // verification.
        EXPECT_EQ(readFile(path("out.bin")), QByteArray("keep me"));

        QList<QByteArray> pieces;
        EXPECT_FALSE(decryptPieces(c.file, &pieces));
        EXPECT_EQ(recorder.events(), notValid(c.reason));
        EXPECT_EQ(manager.lastError(), c.reason);
        // The sink is never called for an invalid file.
        EXPECT_TRUE(pieces.isEmpty());

        QByteArray image("untouched");
        recorder.clear();
        EXPECT_FALSE(manager.decryptToMemory(c.file, &image));
        EXPECT_EQ(recorder.events(), notValid(c.reason));
        EXPECT_EQ(manager.lastError(), c.reason);
        // decryptToMemory leaves the caller's array as it was when it fails.
        EXPECT_EQ(image, QByteArray("untouched"));
    }
}

TEST_F(DecryptTest, InvalidFileDoesNotCreateTheOutput)
{
    EXPECT_FALSE(decryptFile(abcFile().left(49)));
    // A file that fails verification creates no output file at all.
    EXPECT_FALSE(QFileInfo::exists(path("out.bin")));
}

TEST_F(DecryptTest, PlainImagesComeOutBoundedByTheSizeField)
{
    struct Case
    {
        const char *name;
        QByteArray file;
        QByteArray expected;
    };
    const QByteArray image300 = patternImage(300, 11);
    // Files are read in blocks of many chunks; this one takes several, the last one ragged.
    const QByteArray image200k = patternImage(200003, 12);
    const Case cases[] = {
        {"valid empty file of 50 bytes", sealedFile(0, 0, QByteArray()), QByteArray()},
        {"empty type 1 file", builtFile(QByteArray(), 1), QByteArray()},
        {"type 2 copied plain", sealedFile(2, 8, "ABCDEFGH"), "ABCDEFGH"},
        {"type 1 image of 300 bytes", builtFile(image300, 1), image300},
        {"type 0 image of 300 bytes", builtFile(image300, 0), image300},
        {"type 1 image over several read blocks", builtFile(image200k, 1), image200k},
        {"type 0 image over several read blocks", builtFile(image200k, 0), image200k},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("out.bin"));
        // A failure comes first, so the check that lastError is empty shows a success clears an
        // earlier reason.
        failOnce();
        EXPECT_TRUE(decryptFile(c.file));
        EXPECT_EQ(recorder.events(), kDecryptOk);
        EXPECT_EQ(manager.lastError(), QString());
        EXPECT_TRUE(QFileInfo(path("out.bin")).isFile());
        EXPECT_EQ(readFile(path("out.bin")), c.expected);

        // From memory, the image comes in pieces of at most one read block (bounded memory), in order.
        QList<QByteArray> pieces;
        failOnce();
        EXPECT_TRUE(decryptPieces(c.file, &pieces));
        EXPECT_EQ(recorder.events(), kDecryptOk);
        EXPECT_EQ(manager.lastError(), QString());
        QByteArray joined;
        for (const QByteArray &piece : pieces) {
            EXPECT_GT(piece.size(), 0);
            // No piece is empty or longer than kBlockLength, so 200003 bytes must arrive in
            // several pieces, joined here in the order given.
            EXPECT_LE(piece.size(), EncFileFormat::kBlockLength);
            joined += piece;
        }
        EXPECT_EQ(joined, c.expected);

        QByteArray image("stale");
        failOnce();
        recorder.clear();
        EXPECT_TRUE(manager.decryptToMemory(c.file, &image));
        EXPECT_EQ(recorder.events(), kDecryptOk);
        EXPECT_EQ(manager.lastError(), QString());
        EXPECT_EQ(image, c.expected);
    }
}

TEST_F(DecryptTest, HeaderFieldsThatContradictThePayloadAreNamed)
{
    for (const EncTestFiles::ContradictingHeader &c : EncTestFiles::contradictingHeaders()) {
        SCOPED_TRACE(c.name);
        const QByteArray file = EncTestFiles::contradictingFile(c);
        recorder.clear();
        // Each file's header holds a field that disagrees with its payload; verify fails with the
        // text the case names, and decrypt leaves out.bin alone.
        EXPECT_FALSE(manager.verify(file));
        EXPECT_EQ(recorder.events(), Events{verifyFailed(c.text)});
        EXPECT_EQ(manager.lastError(), c.text);

        ASSERT_TRUE(writeFile(path("out.bin"), "keep me"));
        EXPECT_FALSE(decryptFile(file));
        EXPECT_EQ(recorder.events(), notValid(c.text));
        EXPECT_EQ(manager.lastError(), c.text);
        EXPECT_EQ(readFile(path("out.bin")), QByteArray("keep me"));
    }
}

TEST_F(DecryptTest, ExistingOutputIsReplacedNotAppendedTo)
{
    ASSERT_TRUE(writeFile(path("out.bin"), QByteArray(1000, 'x')));
    EXPECT_TRUE(decryptFile(abcFile()));
    // The earlier 1000 bytes do not survive beyond the 3 decrypted ones: the output is replaced as
    // a whole.
    EXPECT_EQ(readFile(path("out.bin")), QByteArray("abc"));
}

TEST_F(DecryptTest, PathsThatAreNoFileAreReportedBeforeAnyCheck)
{
    struct Case
    {
        const char *name;
        QString input;
        const char *reason;
        QString detail;
    };
    // folder.enc exists but is a directory, which decrypt refuses as not a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.enc"));
    // Windows has no FIFOs, and QFile::link makes shortcut files there rather than symbolic links:
    // the pipe and the link loop are made on Linux only.
#ifndef Q_OS_WIN
    // Opening a pipe for reading would wait for a writer; it is refused before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.enc")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("loop-b.enc"), path("loop-a.enc")));
    ASSERT_TRUE(QFile::link(path("loop-a.enc"), path("loop-b.enc")));
#endif
    const char kNotExists[] = "ENC File not exists!";
    const char kCannotOpen[] = "Open ENC file error!";
    const Case cases[] = {
        {"missing file", path("missing.enc"), kNotExists, ""},
#ifndef Q_OS_WIN
        {"link loop", path("loop-a.enc"), kNotExists, "too many levels of links"},
#endif
        {"directory", path("folder.enc"), kCannotOpen, "not a file (a folder)"},
#ifndef Q_OS_WIN
        {"pipe", path("pipe.enc"), kCannotOpen, "not a file (a pipe)"},
#endif
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Path failures come before verification, so only the File log line and its signal appear,
        // with no verify or processing events.
        const Events events = {std::string("log 3 File: ") + c.reason, std::string("signal: ") + c.reason};
        recorder.clear();
        EXPECT_FALSE(manager.decrypt(c.input, path("out.bin")));
        EXPECT_EQ(recorder.events(), events);
        EXPECT_EQ(manager.lastError(), c.reason);
        EXPECT_EQ(manager.lastErrorDetail(), c.detail);
        // No output is created when the input path is refused.
        EXPECT_FALSE(QFileInfo::exists(path("out.bin")));

        // The same reasons for a verify of the path, which shows nothing.
        recorder.clear();
        // verifyFile reports the same reason and detail, but emits only the log line, no signal.
        EXPECT_FALSE(manager.verifyFile(c.input));
        EXPECT_EQ(recorder.events(), Events{events.front()});
        EXPECT_EQ(manager.lastError(), c.reason);
        EXPECT_EQ(manager.lastErrorDetail(), c.detail);
    }
}

TEST_F(DecryptTest, AFileThatShrinksWhileItIsReadIsAReadFailure)
{
    // Three read blocks; the file is cut short once the first pieces of the image are out, as
    // another program might do meanwhile. What was read is not taken for the whole image.
    const QByteArray file = builtFile(patternImage(3 * EncFileFormat::kBlockLength, 4), 1);
    ASSERT_TRUE(writeFile(path("in.enc"), file));
    QFile input(path("in.enc"));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    qint64 handed = 0;
    recorder.clear();
    // On the first piece the input is cut to one block, so a later read comes up short.
    EXPECT_FALSE(manager.decrypt(input, [&](const char *, qint64 length) {
        if (handed == 0) {
            EXPECT_TRUE(QFile::resize(path("in.enc"), EncFileFormat::kBlockLength));
        }
        handed += length;
        return true;
    }));
    // Less than the whole image was handed out, and the shortfall is reported as an open error
    // whose detail names the expected file size.
    EXPECT_LT(handed, file.size() - EncFileFormat::kOverhead);
    EXPECT_EQ(recorder.events(), (Events{kVerifyOk, kProcessing, "log 3 File: Open ENC file error!",
                                         "signal: Open ENC file error!"}));
    EXPECT_EQ(manager.lastError(), "Open ENC file error!");
    EXPECT_EQ(manager.lastErrorDetail(),
              QStringLiteral("the file ends before its %1 bytes").arg(file.size()));
}

TEST_F(DecryptTest, OutputThatCannotBeCreatedIsReported)
{
    // Neither the temporary folder itself nor a path under missing folders can be created as the
    // output file.
    const QString outputs[] = {dir.path(), path("no/such/folder/out.bin")};
    ASSERT_TRUE(writeFile(path("in.enc"), abcFile()));
    for (const QString &output : outputs) {
        SCOPED_TRACE(output.toStdString());
        recorder.clear();
        EXPECT_FALSE(manager.decrypt(path("in.enc"), output));
        EXPECT_EQ(recorder.events(), kCannotCreate);
        EXPECT_EQ(manager.lastError(), kCannotCreateText);
    }
    // The folder given as output stays a folder.
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

TEST_F(DecryptTest, FullDiskIsAFailureNotASuccess)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    ASSERT_TRUE(writeFile(path("in.enc"), builtFile(patternImage(5000), 1)));
    // /dev/full opens but fails every write, so the write failure is reported as cannot create,
    // and the device itself stays.
    EXPECT_FALSE(manager.decrypt(path("in.enc"), "/dev/full"));
    EXPECT_EQ(recorder.events(), kCannotCreate);
    EXPECT_EQ(manager.lastError(), kCannotCreateText);
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
}

TEST_F(DecryptTest, ShortWriteFailsAndRemovesTheHalfWrittenImage)
{
    const QByteArray file = builtFile(patternImage(70000), 1);
    ASSERT_TRUE(writeFile(path("in.enc"), file));
    bool result = true;
    {
        // 4096 bytes is far below the 70000-byte image, so a write fails partway; when the limit
        // cannot be lowered the test is skipped.
        FileSizeLimit limit(4096);
        if (!limit.active())
            GTEST_SKIP() << "cannot lower the file size limit";
        result = manager.decrypt(path("in.enc"), path("out.bin"));
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(recorder.events(), kCannotCreate);
    EXPECT_EQ(manager.lastError(), kCannotCreateText);
    // The partly written output is removed rather than left behind.
    EXPECT_FALSE(QFileInfo::exists(path("out.bin")));

    // An earlier image of that name is not cut: it stays whole.
    ASSERT_TRUE(writeFile(path("out.bin"), "earlier image"));
    {
        FileSizeLimit limit(4096);
        result = manager.decrypt(path("in.enc"), path("out.bin"));
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(readFile(path("out.bin")), QByteArray("earlier image"));
    // Hidden entries are listed too, so a leftover helper file would show up beside in.enc and
    // out.bin.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"in.enc", "out.bin"}));
}

TEST_F(DecryptTest, AnOutputThatIsTheInputIsRefusedAndTheFileKept)
{
    const QByteArray file = builtFile(patternImage(700), 1);
    ASSERT_TRUE(writeFile(path("in.enc"), file));
#ifdef Q_OS_WIN
    // QFile::link makes a shortcut file on Windows, not a symbolic link: the input's own path only.
    const QStringList outputs = {path("in.enc")};
#else
    ASSERT_TRUE(QFile::link(path("in.enc"), path("link.bin")));
    const QStringList outputs = {path("in.enc"), path("link.bin")};
#endif
    for (const QString &output : outputs) {
        SCOPED_TRACE(output.toStdString());
        recorder.clear();
        // Refused before the input is read: only the File log line and signal appear, with a
        // detail saying the output is the input.
        EXPECT_FALSE(manager.decrypt(path("in.enc"), output));
        // Refused before the file is read at all.
        EXPECT_EQ(recorder.events(),
                  (Events{"log 3 File: Can not create file!", "signal: Can not create file!"}));
        EXPECT_TRUE(manager.lastErrorDetail().contains("is the input"))
            << manager.lastErrorDetail().toStdString();
        // The input file is byte-for-byte unchanged.
        EXPECT_EQ(readFile(path("in.enc")), file);
    }
}

TEST_F(DecryptTest, ASinkThatRefusesFailsLikeAnOutputThatCannotBeWritten)
{
    // Three read blocks: the sink stops at the first, the middle or the last piece.
    const QByteArray file = builtFile(patternImage(2 * EncFileFormat::kBlockLength + 700), 1);
    // refused is how many pieces the sink accepts before it returns false: 0 refuses the first
    // piece, 2 the third.
    for (int refused : {0, 1, 2}) {
        SCOPED_TRACE(refused);
        int handed = 0;
        recorder.clear();
        EXPECT_FALSE(
            manager.decrypt(file, [&handed, refused](const char *, qint64) { return handed++ < refused; }));
        EXPECT_EQ(handed, refused + 1); // nothing more after the refusal
        EXPECT_EQ(recorder.events(), kCannotCreate);
        EXPECT_EQ(manager.lastError(), kCannotCreateText);
    }
}

TEST_F(DecryptTest, DecryptToMemoryAcceptsANullImage)
{
    // A null image pointer is accepted: decryption runs and reports success.
    EXPECT_TRUE(manager.decryptToMemory(abcFile(), nullptr));
    EXPECT_EQ(recorder.events(), kDecryptOk);
}

} // namespace
