/*
 * Drives CryptographicFileMgr::encrypt on real files in a fresh temporary folder and checks three
 * results of each call: the NAME.bin.enc file written beside the image, the ordered signal and log
 * events the MessageRecorder collects, and lastError with lastErrorDetail. Accepted calls open
 * with a "Processing..." signal, while refused names and unusable inputs report without it, so the
 * event lists also show which check stopped a call. The output is checked against the documented
 * "abc" file, its header fields, and a decrypt round trip.
 */
#include "firmware/CryptographicFileMgr.h"

#include <string>
#include <vector>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "EncTestFiles.h"
#include "firmware/EncFileFormat.h"
#include "MessageRecorder.h"
#include "protocol/ByteOrder.h"

using EncTestFiles::abcFile;
using EncTestFiles::patternImage;
using Events = std::vector<std::string>;

namespace {

// Events of one successful call, in order; the failures below log with 3 where success logs with
// 1, and each failure log is followed by a signal with the same text.
const Events kEncryptOk = {"signal: Processing...", "log 1 Encrypt: Encrypt OK!", "signal: Encrypt OK"};
const Events kCannotCreate = {"signal: Processing...", "log 3 Encrypt: Can not create enc file!",
                              "signal: Can not create enc file!"};

// Sets the modification time that encrypt writes into the header's time field; QFile sets file
// times through an open file, hence the open first, and false comes back if either step fails.
bool setModified(const QString &path, qint64 secondsSinceEpoch)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC),
                            QFileDevice::FileModificationTime);
}

class EncryptTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    CryptographicFileMgr manager;
    // Declared after manager, so it is built after the manager it watches and destroyed before it.
    MessageRecorder recorder{manager};
};

TEST_F(EncryptTest, AbcImageBecomesTheDocumentedFile)
{
    ASSERT_TRUE(writeFile(path("abc.bin"), "abc"));
    ASSERT_TRUE(setModified(path("abc.bin"), 0));
    // A failure first: the success after it leaves no reason behind.
    EXPECT_FALSE(manager.encrypt(path("abc.txt"), 0, 0, 0, 0));
    // Drops the refusal's log event, so only the events of the successful call are compared.
    recorder.clear();
    EXPECT_TRUE(manager.encrypt(path("abc.bin"), 0, 0, 0, 0));
    EXPECT_EQ(recorder.events(), kEncryptOk);
    EXPECT_EQ(manager.lastError(), QString());
    EXPECT_EQ(readFile(path("abc.bin.enc")).toHex(' ').toStdString(), abcFile().toHex(' ').toStdString());
}

TEST_F(EncryptTest, HeaderCarriesTheCallersValuesAndTheImageTime)
{
    const qint64 time = 1700000123;
    ASSERT_TRUE(writeFile(path("m.bin"), patternImage(700)));
    ASSERT_TRUE(setModified(path("m.bin"), time));
    // Distinct values show which argument lands where: the second and third at bytes 0 and 1, the
    // first at bytes 2 to 5, the type at byte 6.
    ASSERT_TRUE(manager.encrypt(path("m.bin"), 0xDEADBEEFu, 0xAB, 0xCD, 1));
    const QByteArray file = readFile(path("m.bin.enc"));
    // Type 1 pads 700 bytes to three 256-byte chunks, 768, and every file adds 50 bytes: a 34-byte
    // header before the payload and a 16-byte digest after it.
    ASSERT_EQ(file.size(), 768 + 50);
    const auto *p = reinterpret_cast<const uint8_t *>(file.constData());
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(p[1], 0xCD);
    EXPECT_EQ(ByteOrder::getU32(p + 2), 0xDEADBEEFu);
    EXPECT_EQ(p[6], 1);
    EXPECT_EQ(ByteOrder::getU32(p + 7), 700u);
    EXPECT_EQ(ByteOrder::getU32(p + 11), static_cast<uint32_t>(time));
    // Bytes 16 to 31 hold the MD5 of the plain image, not of the encrypted payload.
    EXPECT_EQ(file.mid(16, 16), QCryptographicHash::hash(patternImage(700), QCryptographicHash::Md5));
}

TEST_F(EncryptTest, EncryptThenDecryptGivesTheImageBack)
{
    for (uint8_t type : {uint8_t(0), uint8_t(1)}) {
        for (int size : {0, 1, 255, 256, 257, 300, 70000}) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " size " << size);
            // The seed changes with size and type, so no round reuses the previous round's image
            // and a stale output could not pass.
            const QByteArray image = patternImage(size, static_cast<uint32_t>(size) + type);
            ASSERT_TRUE(writeFile(path("image.bin"), image));
            recorder.clear();
            ASSERT_TRUE(manager.encrypt(path("image.bin"), 1, 2, 3, type));
            EXPECT_EQ(recorder.events(), kEncryptOk);

            const QByteArray file = readFile(path("image.bin.enc"));
            // Type 1 rounds up to whole 256-byte chunks, so 1 gives 256, 257 gives 512 and 0 stays
            // 0; type 0 keeps the image length.
            const int payload = type == 1 ? (size + 255) / 256 * 256 : size;
            EXPECT_EQ(file.size(), payload + 50);
            if (type == 1 && size > 0) {
                EXPECT_NE(file.mid(34, size), image);
            }

            ASSERT_TRUE(manager.decrypt(path("image.bin.enc"), path("plain.bin")));
            EXPECT_EQ(readFile(path("plain.bin")), image);
        }
    }
}

TEST_F(EncryptTest, OnlyNamesEndingInBinAreTaken)
{
    struct Case
    {
        const char *name;
        bool accepted;
    };
    const Case cases[] = {{"image.txt", false}, {"image.bin.enc", false}, {"imagebin", false},
                          {"a.BIN", true},      {"b.Bin", true},          {"c.bin", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(path(c.name), "data"));
        recorder.clear();
        // Only a ".bin" suffix with its dot, in any letter case, is taken: "imagebin" and
        // "image.bin.enc" are refused.
        EXPECT_EQ(manager.encrypt(path(c.name), 0, 0, 0, 0), c.accepted);
        const QString output = path(c.name) + ".enc";
        if (c.accepted) {
            EXPECT_EQ(recorder.events(), kEncryptOk);
            EXPECT_EQ(manager.lastError(), QString());
            EXPECT_TRUE(QFileInfo(output).isFile());
        } else {
            // A refused name logs once and sends no signal at all, not even Processing.
            EXPECT_EQ(recorder.events(), Events{"log 3 File: Not Bin File, file name must end with .bin!"});
            EXPECT_EQ(manager.lastError(), QString("Not Bin File, file name must end with .bin!"));
            EXPECT_FALSE(QFileInfo::exists(output));
        }
    }
}

TEST_F(EncryptTest, UnsupportedTypeIsReportedAfterProcessing)
{
    ASSERT_TRUE(writeFile(path("x.bin"), "abc"));
    for (uint8_t type : {uint8_t(2), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(type));
        recorder.clear();
        EXPECT_FALSE(manager.encrypt(path("x.bin"), 0, 0, 0, type));
        // The type is checked only after Processing is signalled, unlike the name and input
        // checks.
        EXPECT_EQ(recorder.events(),
                  (Events{"signal: Processing...", "log 3 Encrypt: Unsupported encrypt type!",
                          "signal: Unsupported encrypt type!"}));
        EXPECT_EQ(manager.lastError(), QString("Unsupported encrypt type!"));
        EXPECT_FALSE(QFileInfo::exists(path("x.bin.enc")));
    }
}

TEST_F(EncryptTest, ImagesThatCannotBeReadAreRefusedBeforeReadingWithTheirReason)
{
    struct Case
    {
        const char *name;
        QString input;
        Events events;
        QString reason;
        QString detail;
    };
    const Events notExists = {"log 3 File: Bin File not exists!", "signal: Bin File not exists!"};
    const Events cannotOpen = {"log 3 File: Open Bin file error!", "signal: Open Bin file error!"};
    // A folder whose name ends in .bin passes the name check and must be refused at the open step.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.bin"));
    // Windows has no /dev/zero and no FIFOs, and QFile::link makes shortcut files there rather than
    // symbolic links: those inputs are made on Linux only.
#ifndef Q_OS_WIN
    // Neither a device that never ends nor a pipe that waits for a writer is read at all.
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.bin")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.bin")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("loop-b.bin"), path("loop-a.bin")));
    ASSERT_TRUE(QFile::link(path("loop-a.bin"), path("loop-b.bin")));
    ASSERT_TRUE(QFile::link(path("absent.bin"), path("dangling.bin")));
#endif
    // One byte more than the size field can carry; no block of it is written.
    QFile huge(path("huge.bin"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(EncFileFormat::kMaxImageLength + 1));
    huge.close();
    const Case cases[] = {
        {"missing", path("missing.bin"), notExists, "Bin File not exists!", ""},
#ifndef Q_OS_WIN
        {"dangling link", path("dangling.bin"), notExists, "Bin File not exists!", ""},
        {"link loop", path("loop-a.bin"), notExists, "Bin File not exists!", "too many levels of links"},
#endif
        {"directory", path("folder.bin"), cannotOpen, "Open Bin file error!", "not a file (a folder)"},
#ifndef Q_OS_WIN
        {"link to a device", path("zero.bin"), cannotOpen, "Open Bin file error!", "not a file (a device)"},
        {"pipe", path("pipe.bin"), cannotOpen, "Open Bin file error!", "not a file (a pipe)"},
#endif
        {"larger than the size field can carry", path("huge.bin"), cannotOpen, "Open Bin file error!",
         "the image is too large: 2147483648 bytes, at most 2147483647 fit an encrypted firmware file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        // Every case is refused before any Processing signal, which is why each expected list
        // starts with the log.
        EXPECT_FALSE(manager.encrypt(c.input, 0, 0, 0, 1));
        EXPECT_EQ(recorder.events(), c.events);
        EXPECT_EQ(manager.lastError(), c.reason);
        EXPECT_EQ(manager.lastErrorDetail(), c.detail);
        EXPECT_FALSE(QFileInfo::exists(c.input + ".enc"));
    }
    // A success leaves no detail behind.
    ASSERT_TRUE(writeFile(path("fine.bin"), "abc"));
    EXPECT_TRUE(manager.encrypt(path("fine.bin"), 0, 0, 0, 1));
    // The last case of the loop left a detail behind, so this shows success resets it.
    EXPECT_EQ(manager.lastErrorDetail(), QString());
}

// FILE.bin.enc that is a link to FILE.bin would take the image's place.
TEST_F(EncryptTest, AnOutputThatLeadsToTheImageIsRefusedAndTheImageKept)
{
#ifdef Q_OS_WIN
    // GTEST_SKIP returns from the test body, so no link is made below on Windows.
    GTEST_SKIP() << "QFile::link makes a shortcut file on Windows, not a symbolic link";
#endif
    ASSERT_TRUE(writeFile(path("x.bin"), "abc"));
    ASSERT_TRUE(QFile::link(path("x.bin"), path("x.bin.enc")));
    // Writing would go through the link into x.bin itself; encrypt must refuse, keep the image's
    // three bytes and leave the link in place.
    EXPECT_FALSE(manager.encrypt(path("x.bin"), 0, 0, 0, 1));
    EXPECT_EQ(manager.lastError(), QString("Can not create enc file!"));
    EXPECT_EQ(readFile(path("x.bin")), QByteArray("abc"));
    EXPECT_TRUE(QFileInfo(path("x.bin.enc")).isSymLink());
}

TEST_F(EncryptTest, OutputThatCannotBeWrittenIsAFailure)
{
    ASSERT_TRUE(writeFile(path("d.bin"), "abc"));
    // A folder in the output's place makes creating the .enc file fail after processing began,
    // hence kCannotCreate.
    ASSERT_TRUE(QDir(dir.path()).mkdir("d.bin.enc"));
    EXPECT_FALSE(manager.encrypt(path("d.bin"), 0, 0, 0, 1));
    // The recorder was not cleared, so these are all events since the fixture was built.
    EXPECT_EQ(recorder.events(), kCannotCreate);
    EXPECT_EQ(manager.lastError(), QString("Can not create enc file!"));
    EXPECT_TRUE(QFileInfo(path("d.bin.enc")).isDir());

#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no /dev/full";
#endif
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    ASSERT_TRUE(writeFile(path("f.bin"), patternImage(5000)));
    // Writes to /dev/full fail, so the output opens but cannot be written; 5000 bytes ensure a
    // write is attempted.
    ASSERT_TRUE(QFile::link("/dev/full", path("f.bin.enc")));
    recorder.clear();
    EXPECT_FALSE(manager.encrypt(path("f.bin"), 0, 0, 0, 1));
    EXPECT_EQ(recorder.events(), kCannotCreate);
    EXPECT_EQ(manager.lastError(), QString("Can not create enc file!"));
    // The failed call must not have removed the device the output link pointed at.
    EXPECT_TRUE(QFileInfo::exists("/dev/full"));
}

} // namespace
