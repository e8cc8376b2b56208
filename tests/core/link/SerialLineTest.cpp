#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "link/SerialLine.h"
#include "support/CurrentFolder.h"
#include "support/FileContents.h"
#include "support/PseudoTerminal.h"

namespace {

// A pseudo-terminal, and a link to it in a folder of the test's own.
class SerialLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(terminal.path().isEmpty());
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::link(terminal.path(), link));
    }

    PseudoTerminal terminal;
    QTemporaryDir folder;
    const QString link = folder.filePath(QStringLiteral("line"));
};

// However the port is spelt, the line opens and locks the device it leads to.
TEST_F(SerialLineTest, TheDeviceIsWhereTheNameLeads)
{
    const QString chain = folder.filePath(QStringLiteral("chain"));
    ASSERT_TRUE(QFile::link(link, chain));
    const CurrentFolder inFolder(folder.path());
    const struct
    {
        QString name;
        QString device;
    } cases[] = {
        {terminal.path(), terminal.path()},
        {link, terminal.path()},
        {chain, terminal.path()},
        {QStringLiteral("./line"), terminal.path()},
        // Nothing there (yet): the location as written.
        {folder.filePath(QStringLiteral("missing")), folder.filePath(QStringLiteral("missing"))},
        // A name of the system's device folder is the serial port's to find.
        {QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB0")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(SerialLine::deviceLocation(c.name), c.device);
    }
}

// Two programs (here two lines) on one device by two spellings: the second is told the device is
// busy, and the first keeps its line. Its name stays as the user spelt it.
TEST_F(SerialLineTest, ASecondOpenByAnotherSpellingIsBusy)
{
    SerialLine first(link);
    ASSERT_TRUE(first.open()) << first.lastError().toStdString();
    EXPECT_EQ(first.name(), link);
    SerialLine second(terminal.path());
    EXPECT_FALSE(second.open());
    EXPECT_EQ(second.openFailure(), PortOpenFailure::Busy) << second.lastError().toStdString();

    // The first line still carries bytes both ways.
    ASSERT_EQ(first.device()->write("ping", 4), 4);
    ASSERT_TRUE(first.serialPort()->waitForBytesWritten(1000));
    char received[4] = {};
    ASSERT_EQ(::read(terminal.master(), received, sizeof received), 4);
    EXPECT_EQ(QByteArray(received, 4), QByteArray("ping"));
    first.close();
    EXPECT_TRUE(second.open()) << second.lastError().toStdString();
}

// A path that holds no serial device fails as such, and what is there is left as it was.
TEST_F(SerialLineTest, WhatIsNoSerialDeviceIsToldSoAndLeftAlone)
{
    const QString file = folder.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(writeFile(file, "keep me"));
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {file, fifo, folder.path(), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        SerialLine line(path);
        EXPECT_FALSE(line.open());
        EXPECT_EQ(line.openFailure(), PortOpenFailure::NotSerial) << line.lastError().toStdString();
    }
    EXPECT_EQ(readFile(file), QByteArray("keep me"));
}

} // namespace
