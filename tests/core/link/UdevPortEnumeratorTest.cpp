#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "link/PeriodicPortScan.h"
#include "link/PortScanner.h"
#include "link/UdevPortEnumerator.h"
#include "support/ExtraPortFolder.h"
#include "support/WaitUntil.h"

namespace {

// The debug output for as long as it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&DebugCapture::handle);
    }
    ~DebugCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) { s_lines << text; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// The real enumerator's list is the scan's list.
TEST(UdevPortEnumerator, ListsThePresentPorts)
{
    QTemporaryDir dir;
    qputenv(PortScanner::kExtraPortsVariable, dir.path().toLocal8Bit());
    UdevPortEnumerator enumerator;
    EXPECT_EQ(enumerator.getPorts(), PortScanner::presentPorts());
    EXPECT_TRUE(enumerator.getPorts().contains(PortInfo{dir.path(), dir.path()}));
    qunsetenv(PortScanner::kExtraPortsVariable);
}

// udev's notifications need its daemon. Where it runs they switch on; where it does not (a
// container), the periodic scan stands in: notifications are on either way.
TEST(UdevPortEnumerator, NotificationsFollowTheUdevDaemon)
{
    UdevPortEnumerator enumerator;
    const bool daemon = QFileInfo::exists(QString::fromLatin1(UdevPortEnumerator::kUdevControlSocket));
    EXPECT_TRUE(enumerator.setUpNotifications());
    EXPECT_EQ(enumerator.usesUdev(), daemon);
    // Switching on twice keeps what the first time switched on.
    EXPECT_TRUE(enumerator.setUpNotifications());
    EXPECT_EQ(enumerator.usesUdev(), daemon);
}

// Without the udev daemon the enumerator says so on the debug output, as it always did, and then
// scans every port: its list is the whole scan's, and ports coming and going are reported.
TEST(UdevPortEnumerator, WithoutTheDaemonTheScanStandsIn)
{
    ExtraPortFolder folder({"line"});
    QTemporaryDir dir;
    UdevPortEnumerator enumerator(nullptr, dir.filePath("no-control-socket"));
    PortEvents events(&enumerator);
    {
        DebugCapture debug;
        EXPECT_TRUE(enumerator.setUpNotifications());
        EXPECT_EQ(debug.lines(), QStringList{"Setup Notification Failed..."});
    }
    EXPECT_FALSE(enumerator.usesUdev());
    EXPECT_EQ(enumerator.getPorts(), PortScanner::presentPorts());

    ASSERT_TRUE(folder.makeFile("line"));
    ASSERT_TRUE(waitUntil([&] { return !events.texts.isEmpty(); }, 3 * PeriodicPortScan::kIntervalMs));
    EXPECT_EQ(events.texts, QStringList{"arrived " + folder.path("line")});
}

// With udev listening, the extra ports, which udev never reports, are still watched by the scan.
// The daemon's socket is stood in for by a file, so the monitor opens here too (it hears
// nothing in a container); where the system refuses udev's socket the case cannot be made.
TEST(UdevPortEnumerator, BesideUdevTheScanWatchesTheExtraPorts)
{
    ExtraPortFolder folder({"line"});
    QTemporaryDir dir;
    const QString socket = dir.filePath("control");
    QFile stand(socket);
    ASSERT_TRUE(stand.open(QIODevice::WriteOnly));
    UdevPortEnumerator enumerator(nullptr, socket);
    PortEvents events(&enumerator);
    {
        DebugCapture debug;
        ASSERT_TRUE(enumerator.setUpNotifications());
        if (!enumerator.usesUdev())
            GTEST_SKIP() << "udev's netlink socket cannot be opened here";
        EXPECT_EQ(debug.lines(), QStringList{});
    }
    EXPECT_EQ(enumerator.getPorts(), PortScanner::presentPorts());
    ASSERT_TRUE(folder.makeFile("line"));
    ASSERT_TRUE(waitUntil([&] { return !events.texts.isEmpty(); }, 3 * PeriodicPortScan::kIntervalMs));
    EXPECT_EQ(events.texts, QStringList{"arrived " + folder.path("line")});
    ASSERT_TRUE(folder.remove("line"));
    ASSERT_TRUE(waitUntil([&] { return events.texts.size() == 2; }, 3 * PeriodicPortScan::kIntervalMs));
    EXPECT_EQ(events.texts.last(), "removed " + folder.path("line"));
}

} // namespace
