#include <gtest/gtest.h>

#include <memory>

#include "link/PeriodicPortScan.h"
#include "link/PortScanner.h"
#include "link/ScanningPortEnumerator.h"
#include "support/ExtraPortFolder.h"
#include "support/WaitUntil.h"

namespace {

// An enumerator that scans: its list is the start-up scan's, and ports that come and go after it
// are reported within about a period, the replaced link as a removal and an arrival.
void expectScanned(PortEnumerator &enumerator, ExtraPortFolder &folder)
{
    ASSERT_TRUE(folder.makeFile("pts1"));
    ASSERT_TRUE(folder.link("line", "pts1"));
    PortEvents events(&enumerator);
    ASSERT_TRUE(enumerator.setUpNotifications());
    EXPECT_EQ(enumerator.getPorts(), PortScanner::presentPorts());
    const QString line = folder.path("line");
    const QString other = folder.path("other");
    EXPECT_TRUE(enumerator.getPorts().contains(PortInfo{line, line}));

    ASSERT_TRUE(folder.makeFile("other"));
    ASSERT_TRUE(folder.link("line", "pts1"));
    const int bound = 3 * PeriodicPortScan::kIntervalMs;
    ASSERT_TRUE(waitUntil([&] { return events.texts.size() >= 3; }, bound));
    EXPECT_EQ(events.texts, (QStringList{"removed " + line, "arrived " + line, "arrived " + other}));

    ASSERT_TRUE(folder.remove("other"));
    ASSERT_TRUE(waitUntil([&] { return events.texts.size() >= 4; }, bound));
    EXPECT_EQ(events.texts.last(), "removed " + other);
}

TEST(ScanningPortEnumerator, ReportsPortsComingAndGoing)
{
    ExtraPortFolder folder({"line", "other"});
    ScanningPortEnumerator enumerator;
    expectScanned(enumerator, folder);
}

// The window's enumerator, whatever the build and the machine: the extra ports are always
// watched, by the scan beside udev or by the scan alone.
TEST(ScanningPortEnumerator, TheSystemEnumeratorWatchesTheExtraPorts)
{
    ExtraPortFolder folder({"line", "other"});
    std::unique_ptr<PortEnumerator> enumerator(PortEnumerator::createSystemEnumerator());
    expectScanned(*enumerator, folder);
}

} // namespace
