#include "WindowHarness.h"
#include "link/PeriodicPortScan.h"
#include "protocol/CommandCode.h"
#include "support/PatternImage.h"

// The port list kept by the periodic scan, where no udev daemon tells of ports (a container,
// this machine in CI) and, on every machine, for the extra ports: the window's own enumerator,
// a real pseudo-terminal behind the simulator's link, nothing faked.
class PortScanTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QTemporaryDir m_files;

    // Well past one period, for a loaded machine.
    static constexpr int kScanBoundMs = 3 * PeriodicPortScan::kIntervalMs;

private slots:
    void initTestCase() { qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit()); }

    // A simulator whose link appears after the window started, in a path the window was told of,
    // enters the list within about a period, and leaves it when the link goes.
    void aPortThatAppearsLaterIsListed()
    {
        SimFixture later; // its folder is there, its link not yet
        const QString path = later.tempPath(QStringLiteral("line"));
        ScopedVariable extra(PortScanner::kExtraPortsVariable, path.toLocal8Bit());
        ZodavAzuvidEvudiduvo window(nullptr, {}, false);
        QComboBox *list = window.form().Serial_ComboBox;
        QVERIFY(!listEntries(list).contains(path));

        QVERIFY(later.start());
        QVERIFY(SimFixture::waitUntil([&] { return listEntries(list).contains(path); }, kScanBoundMs));
        QCOMPARE(listEntries(list).count(path), 1);
        QCOMPARE(window.ports().value(path), path);

        later.simulator().unplug(-1); // gone for good: the link is removed
        QVERIFY(SimFixture::waitUntil([&] { return !listEntries(list).contains(path); }, kScanBoundMs));
        SerialManager::DestroyInstance();
    }

    // The simulator unplugs in the middle of an upgrade and plugs back in on a new
    // pseudo-terminal behind the same link (here mostly one of the same number): 300 ms later,
    // within one period of the scan, which then reports the removal and the arrival together;
    // or after more than a period, so that the scan sees the port gone first (after the port
    // already closed itself when its far end went) and back later. Either way the window reopens
    // the port by its path and starts the transfer over, and the controller ends up with the
    // exact image.
    void upgradeRestartsWhenTheLinkIsMadeAnew_data()
    {
        QTest::addColumn<int>("replugDelayMs");
        QTest::newRow("within a period") << 300;
        QTest::newRow("across a look") << 2 * PeriodicPortScan::kIntervalMs;
    }
    void upgradeRestartsWhenTheLinkIsMadeAnew()
    {
        QFETCH(int, replugDelayMs);
        WindowHarness h({1}, true, WindowHarness::Ports::System);
        QVERIFY(h.started);
        QVERIFY(h.open());
        QByteArray bytes = patternImage(4000, 4000);
        const QString image = m_files.filePath(QStringLiteral("motor.bin"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        h.sim.simulator().unplugAfterChunk(4, replugDelayMs);
        h.ui().FilePath_LineEdit->setText(image);
        h.click(h.ui().Update_PushButton);

        // While the port is away, the list goes on naming it as the current entry.
        bool seenAway = false;
        bool namedWhileAway = true;
        QVERIFY(SimFixture::waitUntil([&] {
            if (h.window->isOpenPortAway()) {
                seenAway = true;
                namedWhileAway =
                    namedWhileAway && h.ui().Serial_ComboBox->currentText() == h.port.friendlyName;
            }
            return h.sim.simulator().plugCount() >= 2;
        }));
        // A gap longer than a period is always seen (a short one only when a look falls in it).
        if (replugDelayMs > PeriodicPortScan::kIntervalMs)
            QVERIFY(seenAway);
        QVERIFY(namedWhileAway);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 2);
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
        QCOMPARE(h.ui().Serial_ComboBox->currentText(), h.port.friendlyName);
        QCOMPARE(listEntries(h.ui().Serial_ComboBox).count(h.port.friendlyName), 1);
        QVERIFY(h.serialPort()->isOpen());
    }
};

QTEST_MAIN(PortScanTest)
#include "PortScanTest.moc"
