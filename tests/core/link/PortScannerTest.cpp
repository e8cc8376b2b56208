#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "link/PortScanner.h"

namespace {

TEST(PortScanner, FriendlyNames)
{
    struct Case
    {
        const char *portName;
        const char *description;
        const char *expected;
    };
    const Case cases[] = {
        {"ttyUSB0", "USB Serial", "USB Serial (ttyUSB0)"},
        {"ttyUSB1", "USB Serial", "USB Serial (ttyUSB1)"}, // equal descriptions stay apart
        {"ttyS0", "", "ttyS0"},
        {"ttyACM0", "   ", "ttyACM0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.portName);
        EXPECT_EQ(PortScanner::friendlyName(c.portName, c.description), QString::fromLatin1(c.expected));
    }
}

TEST(PortScanner, ExtraPortsAreTheExistingPathsInOrder)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("sim-a");
    const QString second = dir.filePath("sim-b");
    for (const QString &path : {first, second}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString missing = dir.filePath("missing");
    // A link counts while it leads somewhere; a path named twice is one port.
    const QString nowhere = dir.filePath("nowhere");
#ifndef Q_OS_WIN // where a link is a shortcut file, which leads nowhere for the system
    ASSERT_TRUE(QFile::link(missing, nowhere));
#endif
    const QString separator(QDir::listSeparator());
    qputenv(PortScanner::kExtraPortsVariable, (second + separator + separator + missing + separator + first +
                                               separator + nowhere + separator + second)
                                                  .toLocal8Bit());

    const QList<PortInfo> extra = PortScanner::extraPorts();
    ASSERT_EQ(extra.size(), 2);
    EXPECT_EQ(extra[0].portName, second);
    EXPECT_EQ(extra[0].friendlyName, second);
    EXPECT_EQ(extra[1].portName, first);

    const QList<PortInfo> present = PortScanner::presentPorts();
    ASSERT_GE(present.size(), 2);
    EXPECT_EQ(present.mid(present.size() - 2), extra);

    qunsetenv(PortScanner::kExtraPortsVariable);
    EXPECT_TRUE(PortScanner::extraPorts().isEmpty());
}

// A network line is listed whether or not its server answers: asking would take its one client's
// place. Its ':' stay its own, beside paths.
TEST(PortScanner, ExtraNetworkLinesAreAlwaysListedUnderTheirName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sim-a");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QString separator(QDir::listSeparator());
    qputenv(PortScanner::kExtraPortsVariable,
            ("tcp://192.0.2.7:4001" + separator + path + separator + "tcp://[::1]:4002").toLocal8Bit());
    const QList<PortInfo> extra = PortScanner::extraPorts();
    qunsetenv(PortScanner::kExtraPortsVariable);
    const QList<PortInfo> expected = {
        {"tcp://192.0.2.7:4001", "tcp://192.0.2.7:4001"},
        {path, path},
        {"tcp://[::1]:4002", "tcp://[::1]:4002"},
    };
    EXPECT_EQ(extra, expected);
}

} // namespace
