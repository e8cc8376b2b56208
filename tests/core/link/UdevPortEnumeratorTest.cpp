#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "link/PortScanner.h"
#include "link/UdevPortEnumerator.h"

namespace {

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

// Notifications need the udev daemon. Where it runs they switch on; where it does not (a
// container), switching on fails and the program goes on with the start-up scan.
TEST(UdevPortEnumerator, NotificationsFollowTheUdevDaemon)
{
    UdevPortEnumerator enumerator;
    const bool daemon = QFileInfo::exists(QStringLiteral("/run/udev/control"));
    EXPECT_EQ(enumerator.setUpNotifications(), daemon);
    if (!daemon)
        GTEST_SKIP() << "no udev daemon on this machine: notifications cannot be switched on here";
    // Switching on twice keeps the one monitor.
    EXPECT_TRUE(enumerator.setUpNotifications());
}

} // namespace
