#include <gtest/gtest.h>

#include <functional>

#include <QFile>
#include <QTemporaryDir>

#include "link/PeriodicPortScan.h"
#include "link/PortScanner.h"
#include "support/ExtraPortFolder.h"
#include "support/WaitUntil.h"

namespace {

using Step = std::function<bool(ExtraPortFolder &)>;

// What one look reports after a change to the extra ports, against the look before it.
TEST(PeriodicPortScan, ReportsWhatChangedBetweenTwoLooks)
{
    struct Case
    {
        const char *name;
        Step before;
        Step change;
        QStringList expected; // "arrived NAME" / "removed NAME", NAME in the folder
    };
    const Case cases[] = {
        {"nothing changed",
         [](ExtraPortFolder &f) { return f.makeFile("a") && f.link("b", "a"); },
         [](ExtraPortFolder &) { return true; },
         {}},
        {"a port arrives",
         [](ExtraPortFolder &) { return true; },
         [](ExtraPortFolder &f) { return f.makeFile("a"); },
         {"arrived a"}},
        {"a port goes",
         [](ExtraPortFolder &f) { return f.makeFile("a"); },
         [](ExtraPortFolder &f) { return f.remove("a"); },
         {"removed a"}},
        {"a link leads to another device",
         [](ExtraPortFolder &f) { return f.makeFile("pts1") && f.makeFile("pts2") && f.link("b", "pts1"); },
         [](ExtraPortFolder &f) { return f.link("b", "pts2"); },
         {"removed b", "arrived b"}},
        // The simulator plugging back in on a pseudo-terminal of the same number.
        {"a link made anew to the same device",
         [](ExtraPortFolder &f) { return f.makeFile("pts1") && f.link("b", "pts1"); },
         [](ExtraPortFolder &f) { return f.link("b", "pts1"); },
         {"removed b", "arrived b"}},
        {"the device behind a link made anew",
         [](ExtraPortFolder &f) { return f.makeFile("pts1") && f.link("b", "pts1"); },
         [](ExtraPortFolder &f) { return f.makeFile("pts1"); },
         {"removed b", "arrived b"}},
        {"a link left leading nowhere",
         [](ExtraPortFolder &f) { return f.makeFile("pts1") && f.link("b", "pts1"); },
         [](ExtraPortFolder &f) { return f.remove("pts1"); },
         {"removed b"}},
        {"a link that leads somewhere again",
         [](ExtraPortFolder &f) { return f.link("b", "pts1"); },
         [](ExtraPortFolder &f) { return f.makeFile("pts1"); },
         {"arrived b"}},
        // Removals first, each list in its own order; what stays is not reported.
        {"two go, one stays, two come",
         [](ExtraPortFolder &f) { return f.makeFile("a") && f.makeFile("b") && f.makeFile("c"); },
         [](ExtraPortFolder &f) {
             return f.makeFile("d") && f.remove("c") && f.makeFile("e") && f.remove("a");
         },
         {"removed a", "removed c", "arrived d", "arrived e"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExtraPortFolder folder({"a", "b", "c", "d", "e"});
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(c.before(folder));
        PeriodicPortScan scan(PeriodicPortScan::Scope::ExtraPorts);
        scan.takeBaseline();
        PortEvents events(&scan);
        ASSERT_TRUE(c.change(folder));
        scan.scan();
        QStringList expected;
        for (const QString &text : c.expected)
            expected << text.section(' ', 0, 0) + ' ' + folder.path(text.section(' ', 1));
        EXPECT_EQ(events.texts, expected);
        // The next look compares with this one.
        events.texts.clear();
        scan.scan();
        EXPECT_EQ(events.texts, QStringList{});
    }
}

// The timer looks by itself: a port that comes after the start is reported, and so is its
// going, each within about a period.
TEST(PeriodicPortScan, LooksByItselfOnceAPeriod)
{
    ExtraPortFolder folder({"line"});
    PeriodicPortScan scan(PeriodicPortScan::Scope::ExtraPorts);
    PortEvents events(&scan);
    scan.start();
    ASSERT_TRUE(scan.isActive());
    ASSERT_TRUE(folder.makeFile("line"));
    const int bound = 3 * PeriodicPortScan::kIntervalMs;
    ASSERT_TRUE(waitUntil([&] { return !events.texts.isEmpty(); }, bound));
    EXPECT_EQ(events.texts, QStringList{"arrived " + folder.path("line")});
    ASSERT_TRUE(folder.remove("line"));
    ASSERT_TRUE(waitUntil([&] { return events.texts.size() == 2; }, bound));
    EXPECT_EQ(events.texts.last(), "removed " + folder.path("line"));
}

// The list handed out is the baseline: what it holds is not reported again, what changes after
// it is.
TEST(PeriodicPortScan, TheListHandedOutIsTheBaseline)
{
    ExtraPortFolder folder({"a", "b"});
    PeriodicPortScan scan(PeriodicPortScan::Scope::ExtraPorts);
    PortEvents events(&scan);
    scan.start();
    ASSERT_TRUE(folder.makeFile("a"));
    EXPECT_EQ(scan.takeBaseline(), (QList<PortInfo>{{folder.path("a"), folder.path("a")}}));
    ASSERT_TRUE(folder.makeFile("b"));
    scan.scan();
    EXPECT_EQ(events.texts, QStringList{"arrived " + folder.path("b")});
}

// Every port: the system's list and then the extra ports, as the start-up scan lists them.
TEST(PeriodicPortScan, AllPortsAreThePresentPorts)
{
    ExtraPortFolder folder({"a"});
    ASSERT_TRUE(folder.makeFile("a"));
    PeriodicPortScan scan(PeriodicPortScan::Scope::AllPorts);
    EXPECT_EQ(scan.takeBaseline(), PortScanner::presentPorts());
    scan.setScope(PeriodicPortScan::Scope::ExtraPorts);
    EXPECT_EQ(scan.takeBaseline(), PortScanner::extraPorts());
}

// The system's list is read again only when the device folder changed, and once more on the
// look after; otherwise a look costs no listing. No adapter can be plugged in here, so the list
// and the folder are stood in for: a list the test sets, and a folder of its own.
TEST(PeriodicPortScan, ReadsTheSystemListOnlyWhenTheDeviceFolderChanged)
{
    ExtraPortFolder folder({});
    QTemporaryDir devices;
    // Their device paths are in the folder, so each has an identity when present.
    const auto port = [&](const QString &name) {
        return PeriodicPortScan::SystemPort{{name, name}, devices.filePath(name)};
    };
    QList<PeriodicPortScan::SystemPort> present{port("ttyS0")};
    int reads = 0;
    PeriodicPortScan scan(PeriodicPortScan::Scope::AllPorts);
    scan.setSystemPortList([&] {
        ++reads;
        return present;
    });
    scan.setDeviceFolder(devices.path());
    PortEvents events(&scan);
    const auto node = [&](const QString &name) {
        QFile file(devices.filePath(name));
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(node("ttyS0"));

    EXPECT_EQ(scan.takeBaseline(), (QList<PortInfo>{{"ttyS0", "ttyS0"}}));
    EXPECT_EQ(reads, 1);
    // The window's start asks at once again (notifications on, then the list): one read.
    scan.start();
    EXPECT_EQ(scan.takeBaseline(), (QList<PortInfo>{{"ttyS0", "ttyS0"}}));
    EXPECT_EQ(reads, 1);
    scan.scan(); // the scheduled look after a read reads again
    EXPECT_EQ(reads, 2);
    for (int i = 0; i < 3; ++i)
        scan.scan();
    EXPECT_EQ(reads, 2);

    // A port arrives: its node is made, and the next look reads the list.
    present.append(port("ttyUSB0"));
    ASSERT_TRUE(node("ttyUSB0"));
    scan.scan();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(events.texts, QStringList{"arrived ttyUSB0"});
    scan.scan();
    scan.scan();
    EXPECT_EQ(reads, 4);

    // It goes.
    present.removeLast();
    ASSERT_TRUE(QFile::remove(devices.filePath("ttyUSB0")));
    scan.scan();
    EXPECT_EQ(events.texts, (QStringList{"arrived ttyUSB0", "removed ttyUSB0"}));

    // Without a device folder every look reads the list.
    scan.setDeviceFolder(QString());
    const int before = reads;
    scan.scan();
    scan.scan();
    EXPECT_EQ(reads, before + 2);
}

} // namespace
