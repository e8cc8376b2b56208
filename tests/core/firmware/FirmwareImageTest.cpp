/*
 * Tests FirmwareImage::load and loadEncrypted, which turn a path into a PrivateImage kept as a
 * private copy in the temporary folder, or return null and set a reason. load decrypts names
 * ending in .enc in any letter case and copies any other file as it is; loadEncrypted decrypts
 * whatever the name and also reports the format's own error text. Each Case names a Kind that
 * make() turns into a file, folder, link, pipe or device under m_files, while TempFolder points
 * the temporary folder elsewhere. After each load, expectLoaded checks the image or reason and
 * that only held images remain in the temporary folder.
 */
#include "firmware/FirmwareImage.h"

#include <cerrno>
#include <limits>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "protocol/ByteOrder.h"
#include "EncTestFiles.h"
#include "support/FileSizeLimit.h"
#include "support/OtherKeyCipher.h"
#include "support/TempFolder.h"

using EncTestFiles::patternImage;

namespace {

// Reason when every file check passes but the decrypted image's MD5 differs from the one in the
// header.
const QString kMismatch = QStringLiteral("the decrypted image does not match the image MD5 in its file (made "
                                         "with another key, or damaged before it was encrypted)");

// An OtherKeyCipher can be passed in to build a well-formed file under a different key; the
// default is a plain AesCipher.
QByteArray encFile(const QByteArray &image, uint8_t type, AesCipher &&cipher = AesCipher())
{
    QByteArray file;
    EXPECT_TRUE(EncFileFormat::build(cipher, image, 0, 0, 0, 0, type, &file));
    return file;
}

// Reason load gives when EncFileFormat rejects the file, wrapping that format's own text.
QString notDecrypted(const char *formatText)
{
    return QStringLiteral("the encrypted firmware file could not be decrypted (%1)").arg(formatText);
}

enum class Kind
{
    File,
    Missing,
    Directory,
    Sparse,
    Unreadable,
    LinkLoop,
    Dangling,
    Pipe,
    Device
};

// An empty reason means the case must load and give back image; formatError is checked only by the
// loadEncrypted test.
struct Case
{
    const char *name;
    const char *fileName;
    Kind kind;
    QByteArray contents;
    QByteArray image; // what must come back
    QString reason;   // or why nothing does
    QString formatError = {};
};

// Input files in a folder of their own; the temporary folder pointed at another, which must stay
// empty, and nothing may appear beside the inputs either.
class FirmwareImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        ASSERT_TRUE(m_files.isValid());
    }

    // Puts the case's file in place; its path.
    QString make(const Case &c)
    {
        const QString path = m_files.filePath(QString::fromLatin1(c.fileName));
        switch (c.kind) {
        case Kind::File:
            // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning
            // void and make returns the path.
            EXPECT_TRUE(writeFile(path, c.contents));
            break;
        case Kind::Missing:
            break;
        case Kind::Directory:
            EXPECT_TRUE(QDir(m_files.path()).mkdir(QString::fromLatin1(c.fileName)));
            break;
        case Kind::Sparse: {
            // One byte over what the 32-bit size on the wire can carry; no block is written.
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            EXPECT_TRUE(file.resize(qint64(std::numeric_limits<quint32>::max()) + 1));
            break;
        }
#ifdef Q_OS_WIN
        case Kind::Unreadable:
        case Kind::LinkLoop:
        case Kind::Dangling:
        case Kind::Pipe:
        case Kind::Device:
            // ADD_FAILURE marks the test failed but carries on, since only the Linux branch can
            // make these kinds.
            ADD_FAILURE() << "this kind of file is made on Linux only";
            break;
#else
        case Kind::Unreadable:
            // Opens like any file and fails on the first read, for root too.
            EXPECT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), path));
            break;
        case Kind::LinkLoop:
            // Each of the two links names the other.
            EXPECT_TRUE(QFile::link(path + QStringLiteral(".other"), path));
            EXPECT_TRUE(QFile::link(path, path + QStringLiteral(".other")));
            break;
        case Kind::Dangling:
            EXPECT_TRUE(QFile::link(path + QStringLiteral(".absent"), path));
            break;
        case Kind::Pipe:
            EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Kind::Device:
            EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
            break;
#endif
        }
        return path;
    }

    void expectLoaded(const std::unique_ptr<PrivateImage> &image, const QString &reason, const Case &c)
    {
        if (c.reason.isEmpty()) {
            // On failure the load's reason is printed to show why.
            ASSERT_NE(image.get(), nullptr) << reason.toStdString();
            QFile file;
            // openInto opens the held copy through the given QFile, so reading it back gives the
            // image the copy holds.
            ASSERT_TRUE(image->openInto(file));
            EXPECT_EQ(file.readAll(), c.image);
            EXPECT_EQ(image->size(), c.image.size());
        } else {
            EXPECT_EQ(image.get(), nullptr);
            EXPECT_EQ(reason, c.reason);
        }
        // Whatever the outcome, nothing but held images may remain in the temporary folder; image
        // is still alive here, so its own copy is allowed.
        EXPECT_EQ(m_tmp.entriesBesideHeldImages(), QStringList());
    }

    QTemporaryDir m_files; // made before the temporary folder moves
    TempFolder m_tmp;
};

TEST_F(FirmwareImageTest, EveryKindOfFileGivesItsImageOrItsReason)
{
    const QByteArray image513 = patternImage(513, 7);
    const QByteArray image70000 = patternImage(70000, 8);
    QByteArray damaged = encFile(image513, EncFileFormat::kTypeAes128Cbc);
    // Flips one payload byte, so the file MD5 no longer matches and decryption reports the verify
    // error.
    damaged[EncFileFormat::kHeaderLength + 100] ^= 0x01;
    QByteArray wrongImageMd5 = encFile(image513, EncFileFormat::kTypeAes128Cbc);
    wrongImageMd5[EncFileFormat::kImageMd5Offset] ^= 0x01;
    // The image MD5 is changed and the file resealed, so every file check passes and only the
    // final image comparison can tell.
    ASSERT_TRUE(EncFileFormat::seal(&wrongImageMd5));
#ifndef Q_OS_WIN
    const QString unreadable = QStringLiteral("the image cannot be read: %1").arg(qt_error_string(EIO));
#endif
    // The size field claims more than the payload holds, and the image MD5 is that of what it holds:
    // the file would pass for one made with another key.
    QByteArray sizeBeyondPayload = encFile(image513, EncFileFormat::kTypeAes128Cbc);
    // Type 1 needs 100000 rounded up to 391 chunks, 100096 bytes, but the 513-byte image left a
    // 768-byte payload.
    ByteOrder::putU32(EncTestFiles::bytes(sizeBeyondPayload) + EncFileFormat::kImageSizeOffset, 100000);
    ASSERT_TRUE(EncFileFormat::seal(&sizeBeyondPayload));
    const char kSizeBeyondPayload[] = "ENC file image size error: image size 100000 needs a 100096-byte "
                                      "payload with type 1, the file has 768";

    // Names ending in .enc are decrypted and others come back byte for byte, even an encrypted
    // file named motor.enc.bin; the sparse file over 4 GiB is refused by its size.
    const std::vector<Case> cases = {
        {"empty .bin", "empty.bin", Kind::File, QByteArray(), QByteArray(), {}},
        {"one byte", "one.bin", Kind::File, "x", "x", {}},
        {".bin of 513 bytes", "motor.bin", Kind::File, image513, image513, {}},
        {".bin over several copy blocks", "big.bin", Kind::File, image70000, image70000, {}},
        {"any other name is plain", "motor.enc.bin", Kind::File, encFile("abc", 0), encFile("abc", 0), {}},
        {"type 0 .enc", "plain.enc", Kind::File, encFile(image513, 0), image513, {}},
        {"type 1 .enc", "motor.enc", Kind::File, encFile(image70000, 1), image70000, {}},
        {"type 1 .enc of an empty image", "void.enc", Kind::File, encFile(QByteArray(), 1), QByteArray(), {}},
        {"upper-case .ENC", "MOTOR.ENC", Kind::File, encFile(image513, 1), image513, {}},
        {"missing path", "absent.bin", Kind::Missing, {}, {}, "no such file"},
        {"missing .enc", "absent.enc", Kind::Missing, {}, {}, "no such file"},
        {"directory", "folder.bin", Kind::Directory, {}, {}, "not a file (a folder)"},
        {"directory named .enc", "folder.enc", Kind::Directory, {}, {}, "not a file (a folder)"},
#ifndef Q_OS_WIN
        // Windows has no FIFOs, no /dev/zero and no /proc, and QFile::link makes shortcut files
        // there rather than symbolic links.
        {"pipe", "pipe.bin", Kind::Pipe, {}, {}, "not a file (a pipe)"},
        {"pipe named .enc", "pipe.enc", Kind::Pipe, {}, {}, "not a file (a pipe)"},
        {"link to a device", "zero.enc", Kind::Device, {}, {}, "not a file (a device)"},
        {"link loop", "loop.bin", Kind::LinkLoop, {}, {}, "too many levels of links"},
        {"link loop named .enc", "loop.enc", Kind::LinkLoop, {}, {}, "too many levels of links"},
        {"dangling link", "dangling.enc", Kind::Dangling, {}, {}, "no such file"},
#endif
        {"sparse file over 4 GiB", "huge.bin", Kind::Sparse, {}, {}, "the image is larger than 4 GiB"},
#ifndef Q_OS_WIN
        {"unreadable .bin", "mem.bin", Kind::Unreadable, {}, {}, unreadable},
        {"unreadable .enc", "mem.enc", Kind::Unreadable, {}, {}, unreadable},
#endif
        {"damaged .enc",
         "damaged.enc",
         Kind::File,
         damaged,
         {},
         notDecrypted("ENC file verify error!"),
         "ENC file verify error!"},
        {"too short .enc",
         "short.enc",
         Kind::File,
         QByteArray(49, '\0'),
         {},
         notDecrypted("ENC file length error!"),
         "ENC file length error!"},
        {"made with another key",
         "foreign.enc",
         Kind::File,
         encFile(image513, 1, OtherKeyCipher()),
         {},
         kMismatch},
        {"wrong image MD5, resealed", "resealed.enc", Kind::File, wrongImageMd5, {}, kMismatch},
        {"size field beyond the payload",
         "sized.enc",
         Kind::File,
         sizeBeyondPayload,
         {},
         notDecrypted(kSizeBeyondPayload),
         kSizeBeyondPayload},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(c);
        // Listing taken before loading, to prove load creates nothing beside the inputs.
        const QStringList inputs = folderEntries(m_files.path());
        QString reason;
        expectLoaded(FirmwareImage::load(path, &reason), reason, c);
        EXPECT_EQ(folderEntries(m_files.path()), inputs);
    }
}

TEST_F(FirmwareImageTest, LoadEncryptedTakesAnyNameAsEncryptedAndTellsTheFormatsText)
{
    const QByteArray image = patternImage(300, 9);
    QByteArray headerChanged = encFile(image, 1);
    // Flips a header byte without resealing, so the header CRC check fails first.
    headerChanged[2] ^= 0x01;
    const std::vector<Case> cases = {
        {"encrypted under a .bin name", "motor.bin", Kind::File, encFile(image, 1), image, {}},
        {"no extension", "motor", Kind::File, encFile(image, 0), image, {}},
        {"header changed",
         "header.bin",
         Kind::File,
         headerChanged,
         {},
         notDecrypted("ENC file Header Verify Failed!"),
         "ENC file Header Verify Failed!"},
        {"made with another key",
         "foreign.bin",
         Kind::File,
         encFile(image, 1, OtherKeyCipher()),
         {},
         kMismatch},
        {"missing", "absent.enc", Kind::Missing, {}, {}, "no such file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        // Preset so the test shows loadEncrypted overwrites formatError, with an empty text
        // whenever the format did not reject the file.
        QString formatError = QStringLiteral("stale");
        expectLoaded(FirmwareImage::loadEncrypted(make(c), &reason, &formatError), reason, c);
        EXPECT_EQ(formatError, c.formatError);
    }
}

TEST_F(FirmwareImageTest, ACopyThatCannotBeKeptIsNotTheFilesFault)
{
    const Case cases[] = {
        {".bin", "motor.bin", Kind::File, patternImage(70000, 1), {}, {}},
        {".enc", "motor.enc", Kind::File, encFile(patternImage(70000, 2), 1), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = make(c);
        QString reason;
        std::unique_ptr<PrivateImage> image;
        {
            // Caps file size for this block at 4096 bytes, so writing the 70000-byte private copy
            // fails with EFBIG; the block ends the cap before the checks.
            FileSizeLimit limit(4096);
            if (!limit.active())
                GTEST_SKIP() << "cannot lower the file size limit";
            image = FirmwareImage::load(path, &reason);
        }
        EXPECT_EQ(image.get(), nullptr);
        EXPECT_EQ(reason,
                  QStringLiteral("cannot keep a private copy of the image: %1").arg(qt_error_string(EFBIG)));
        // No partial copy may be left in the temporary folder.
        EXPECT_EQ(m_tmp.entries(), QStringList());
    }

    // Points the temporary folder at a path that does not exist, so the copy cannot be made at
    // all; only the fixed prefix of the reason is checked.
    qputenv(TempFolder::kVariable, m_files.filePath("no/such/folder").toLocal8Bit());
    QString reason;
    EXPECT_EQ(FirmwareImage::load(make(cases[0]), &reason).get(), nullptr);
    EXPECT_TRUE(reason.startsWith("cannot keep a private copy of the image: ")) << reason.toStdString();
}

TEST(FirmwareImageName, EncryptedNamesEndInEncInAnyLetterCase)
{
    const struct
    {
        const char *path;
        bool encrypted;
    } cases[] = {{"motor.enc", true},  {"/a/b/MOTOR.ENC", true}, {"m.Enc", true},     {".enc", true},
                 {"motor.bin", false}, {"motor.enc.bin", false}, {"motorenc", false}, {"", false}};
    // Only a final ".enc" in any letter case counts, even as the whole name; "motorenc" and
    // "motor.enc.bin" do not.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FirmwareImage::isEncryptedName(QString::fromLatin1(c.path)), c.encrypted);
    }
}

} // namespace
