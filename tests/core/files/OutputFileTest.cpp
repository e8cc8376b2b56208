/*
 * Exercises OutputFile, which writes a whole file either through writeWhole or through open, write
 * and commit. An earlier regular file must stay whole until commit and after any failure, and no
 * other entry may be left in the folder. Links are followed, and FIFOs with a reader and character
 * devices are written in place. Folders, link loops, empty paths and missing folders are refused
 * with a reason. clashingInput must find an output that reaches one of the inputs by its own path,
 * a symbolic link, a hard link or a dotted path.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#ifdef Q_OS_WIN
#include <filesystem>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/OutputFile.h"
#include "support/FileContents.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

#ifndef Q_OS_WIN
// Uses lstat so a symbolic link or FIFO at path is judged as itself, not by what it points to;
// true only for a plain regular file.
bool isRegularFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}
#endif

class OutputFileTest : public ::testing::Test
{
protected:
    // Every test's files live in a fresh temporary folder owned by the fixture, so folderEntries
    // can assert the exact set of names left behind.
    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(OutputFileTest, ANewNameAndAnEarlierFileAreBothWrittenWhole)
{
    const QByteArray contents(100000, 'r');
    // Runs once with no file at the target and once over an earlier file, so both creating and
    // replacing are checked with the same 100000 bytes.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier file" : "new name");
        const QString target = path("out.json");
        QFile::remove(target);
        if (earlier) {
            ASSERT_TRUE(writeFile(target, "earlier"));
        }
        QString error;
        ASSERT_TRUE(OutputFile::writeWhole(target, contents, &error)) << error.toStdString();
        EXPECT_EQ(readFile(target), contents);
        // Only out.json may remain: any helper file used while writing would show up here.
        EXPECT_EQ(folderEntries(m_dir.path()), QStringList{QStringLiteral("out.json")});
    }
}

TEST_F(OutputFileTest, AnEarlierFileStaysWholeUntilCommitAndAfterAFailure)
{
    const QString target = path("report.json");
    ASSERT_TRUE(writeFile(target, "earlier report"));
    {
        OutputFile output(target);
        ASSERT_TRUE(output.open());
        ASSERT_TRUE(output.write(QByteArray("half of the new")));
        EXPECT_EQ(readFile(target), QByteArray("earlier report"));
        // Destroyed uncommitted: the run was cut short.
    }
    // Destroying an uncommitted OutputFile leaves the earlier contents and no extra entry in the
    // folder.
    EXPECT_EQ(readFile(target), QByteArray("earlier report"));
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{QStringLiteral("report.json")});

    // A full disk: writes past the limit fail, and the earlier file is not replaced by a stub.
    {
        OutputFile output(target);
        ASSERT_TRUE(output.open());
        // With the file size limit held at 16 bytes, the 4096-byte write must fail, set an error
        // string and make commit fail, so the earlier report is not replaced by a stub.
        FileSizeLimit limit(16);
#ifdef Q_OS_WIN
        GTEST_SKIP() << "Windows has no per-process file size limit";
#endif
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(output.write(QByteArray(4096, 'x')));
        EXPECT_FALSE(output.errorString().isEmpty());
        EXPECT_FALSE(output.commit());
    }
    EXPECT_EQ(readFile(target), QByteArray("earlier report"));
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{QStringLiteral("report.json")});
}

TEST_F(OutputFileTest, ALinkIsFollowedAndStaysALink)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "QFile::link makes a shortcut file on Windows, not a symbolic link";
#endif
    const QString target = path("real.csv");
    const QString link = path("link.csv");
    ASSERT_TRUE(writeFile(target, "old"));
    ASSERT_TRUE(QFile::link(target, link));
    QString error;
    // Writing through the link must change the file it points to and keep link.csv a symbolic link
    // to real.csv rather than a new regular file.
    ASSERT_TRUE(OutputFile::writeWhole(link, "new", &error)) << error.toStdString();
    EXPECT_EQ(readFile(target), QByteArray("new"));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
}

TEST_F(OutputFileTest, AFifoWithAReaderIsWrittenInPlaceAndStaysAFifo)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no FIFOs (mkfifo)";
#else
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray received;
    // Opened non-blocking so this open does not wait for a writer; the reader thread later clears
    // O_NONBLOCK so its reads block until data arrives or every writer has closed.
    const int readEnd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    // A FIFO that no program has open for writing reads as ended: a write end of the test's own,
    // held until the output is written, keeps the reader from ending before the output opens.
    const int heldWriteEnd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(heldWriteEnd, 0);
    std::thread reader([&]() {
        ::fcntl(readEnd, F_SETFL, 0);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(readEnd, buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<qsizetype>(n));
    });
    // 200000 bytes is more than a Linux pipe buffer holds by default, so the write can only finish
    // because the reader thread drains the FIFO at the same time.
    const QByteArray contents(200000, 'f');
    QString error;
    const bool written = OutputFile::writeWhole(fifo, contents, &error);
    // The reader ends once both writers have closed.
    ::close(heldWriteEnd);
    reader.join();
    ::close(readEnd);
    EXPECT_TRUE(written) << error.toStdString();
    EXPECT_EQ(received, contents);
    // The FIFO must still exist and must not have been swapped for a regular file.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !isRegularFile(fifo));
#endif
}

TEST_F(OutputFileTest, AFifoWithoutAReaderIsRefusedAtOnce)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no FIFOs (mkfifo)";
#else
    const QString fifo = path("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    OutputFile output(fifo);
    // With no reader, open fails at once instead of blocking, and the error names the missing
    // reader.
    EXPECT_FALSE(output.open());
    EXPECT_TRUE(output.errorString().contains(QStringLiteral("no program reads")))
        << output.errorString().toStdString();
    EXPECT_FALSE(isRegularFile(fifo));
#endif
}

TEST_F(OutputFileTest, ACharacterDeviceIsWrittenInPlace)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows has no /dev/null";
#else
    QString error;
    EXPECT_TRUE(OutputFile::writeWhole(QStringLiteral("/dev/null"), "anything", &error))
        << error.toStdString();
    struct stat info;
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    // /dev/null must still be a character device afterwards, not a regular file put in its place.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
#endif
}

TEST_F(OutputFileTest, WhatIsNeitherFileNorDeviceIsRefusedAndLeftAlone)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
#ifndef Q_OS_WIN
    // QFile::link makes shortcut files on Windows: a loop of symbolic links is made on Linux only.
    const QString loopA = path("loopA");
    const QString loopB = path("loopB");
    // loopA points to loopB and loopB to loopA, so resolving either fails with too many levels of
    // links.
    ASSERT_TRUE(QFile::link(loopB, loopA));
    ASSERT_TRUE(QFile::link(loopA, loopB));
#endif
    const struct
    {
        QString path;
        const char *reason;
    } cases[] = {
        {path("folder"), "a folder"},
#ifndef Q_OS_WIN
        {loopA, "too many levels of links"},
#endif
        {QString(), "the path is empty"},
#ifdef Q_OS_WIN
        // Windows' own words, which differ from one version to the next: refused is what counts.
        {path("missing-folder/out.csv"), ""},
#else
        {path("missing-folder/out.csv"), "No such file"},
#endif
    };
    for (const auto &refused : cases) {
        SCOPED_TRACE(refused.path.toStdString());
        QString error;
        EXPECT_FALSE(OutputFile::writeWhole(refused.path, "data", &error));
        // On Windows the missing-folder reason is empty, and every string contains an empty one,
        // so there only the refusal itself is checked.
        EXPECT_TRUE(error.contains(QString::fromLatin1(refused.reason))) << error.toStdString();
    }
    EXPECT_TRUE(QFileInfo(path("folder")).isDir());
    // The refused folder is neither removed nor given a stray file.
    EXPECT_TRUE(QDir(path("folder")).isEmpty());
}

TEST_F(OutputFileTest, AnOutputThatLeadsToAnInputIsFoundHoweverItIsReached)
{
    const QString input = path("fw.bin");
    const QString other = path("other.bin");
    ASSERT_TRUE(writeFile(input, "image"));
    ASSERT_TRUE(writeFile(other, "image"));
#ifdef Q_OS_WIN
    // Only the symbolic link is Linux's alone (QFile::link makes a shortcut file on Windows).
    std::error_code linkError;
    std::filesystem::create_hard_link(input.toStdWString(), path("hard.bin").toStdWString(), linkError);
    ASSERT_FALSE(linkError) << linkError.message();
#else
    ASSERT_TRUE(QFile::link(input, path("link.bin")));
    ASSERT_EQ(::link(QFile::encodeName(input).constData(), QFile::encodeName(path("hard.bin")).constData()),
              0);
#endif
    // Resolves to fw.bin only once . and sub/.. are folded; sub is created so the dotted path also
    // exists on disk.
    const QString dotted = m_dir.path() + QStringLiteral("/./sub/../fw.bin");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("sub")));
    // other.bin holds the same bytes as fw.bin, so a clash must be found by which file is reached,
    // not by equal contents.
    const QStringList inputs = {other, input};
    const struct
    {
        QString output;
        QString clash;
    } cases[] = {
        {input, input},
#ifndef Q_OS_WIN
        {path("link.bin"), input},
#endif
        {path("hard.bin"), input},
        {dotted, input},
        {path("new.json"), QString()},
        {path("other.bin.enc"), QString()},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.output.toStdString());
        // clashingInput returns the input that the output leads to, or an empty QString when none
        // does; other.bin.enc shows that sharing a name prefix is not a clash.
        EXPECT_EQ(OutputFile::clashingInput(each.output, inputs), each.clash);
    }
}
