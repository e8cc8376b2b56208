
#include "WindowHarness.h"
#include "protocol/CommandCode.h"
#include "support/PatternImage.h"

// Ports coming and going. The arrival and removal notifications come from the test double;
// everything else is real: the window, the pseudo-terminal, the simulator unplugging itself.
class HotPlugTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QTemporaryDir m_files;

    QString writeImage(int size, QByteArray *bytes)
    {
        *bytes = patternImage(size, static_cast<uint32_t>(size));
        const QString path = m_files.filePath(QStringLiteral("motor-%1.bin").arg(size));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(*bytes);
        return path;
    }

    // Opens the port and upgrades an image of size bytes; the simulator unplugs after chunk 4 and
    // plugs back in after replugDelayMs, and the test double tells the window of both.
    bool startUpgradeThatLosesItsPort(WindowHarness &h, int size, QByteArray *bytes, int replugDelayMs)
    {
        h.sim.simulator().unplugAfterChunk(4, replugDelayMs);
        QObject::connect(&h.sim.simulator(), &DeviceSimulator::unplugged,
                         [&h] { h.enumerator->remove(h.port); });
        QObject::connect(&h.sim.simulator(), &DeviceSimulator::pluggedIn,
                         [&h] { h.enumerator->arrive(h.port); });
        if (!h.open())
            return false;
        h.ui().FilePath_LineEdit->setText(writeImage(size, bytes));
        h.click(h.ui().Update_PushButton);
        return true;
    }

private slots:
    void initTestCase() { qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit()); }

    void portListFollowsNotifications()
    {
        const PortInfo usb0{"ttyUSB0", "USB Serial (ttyUSB0)"};
        const PortInfo usb1{"ttyUSB1", "USB Serial (ttyUSB1)"};
        auto *enumerator = new FakePortEnumerator();
        ZodavAzuvidEvudiduvo window(nullptr, {}, false, enumerator);
        QComboBox *list = window.form().Serial_ComboBox;
        QCOMPARE(list->count(), 0);

        // An empty list gains a current entry.
        enumerator->arrive(usb0);
        QCOMPARE(listEntries(list), QStringList{usb0.friendlyName});
        QCOMPARE(list->currentText(), usb0.friendlyName);
        QCOMPARE(window.ports().value(usb0.friendlyName), usb0.portName);

        // Arrivals append, duplicates too.
        enumerator->arrive(usb1);
        enumerator->arrive(usb0);
        QCOMPARE(listEntries(list), (QStringList{usb0.friendlyName, usb1.friendlyName, usb0.friendlyName}));

        // A removal takes the first equal entry; one not in the list changes nothing.
        enumerator->remove(usb0);
        QCOMPARE(listEntries(list), (QStringList{usb1.friendlyName, usb0.friendlyName}));
        enumerator->remove(PortInfo{"ttyACM9", "ACM (ttyACM9)"});
        QCOMPARE(listEntries(list), (QStringList{usb1.friendlyName, usb0.friendlyName}));
        // The map keeps every name it learnt.
        QCOMPARE(window.ports().size(), 2);
        SerialManager::DestroyInstance();
    }

    void equalPortsAtStartUpKeepTheFirst()
    {
        auto *enumerator =
            new FakePortEnumerator({{"/tmp/a", "bridge"}, {"/tmp/b", "bridge"}, {"ttyS0", "ttyS0"}});
        ZodavAzuvidEvudiduvo window(nullptr, {}, false, enumerator);
        QCOMPARE(listEntries(window.form().Serial_ComboBox), (QStringList{"bridge", "ttyS0"}));
        QCOMPARE(window.ports().value("bridge"), QStringLiteral("/tmp/a"));
        SerialManager::DestroyInstance();
    }

    void notificationsThatCannotBeSwitchedOnLeaveTheScan()
    {
        auto *enumerator = new FakePortEnumerator({{"ttyS0", "ttyS0"}}, false);
        ZodavAzuvidEvudiduvo window(nullptr, {}, false, enumerator);
        QCOMPARE(listEntries(window.form().Serial_ComboBox), QStringList{"ttyS0"});
        SerialManager::DestroyInstance();
    }

    // The open port is unplugged in the middle of an upgrade and comes back under the same
    // path: the port reopens, its entry is selected, and the upgrade starts over from chunk 0
    // and delivers the exact image.
    void upgradeRestartsWhenThePortReturns()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QByteArray bytes;
        QVERIFY(startUpgradeThatLosesItsPort(h, 4000, &bytes, DeviceSimulator::kDefaultReplugDelayMs));
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.simulator().plugCount() >= 2; }));
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 2);
        // The window never showed the port closed, and shows its entry.
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
        QCOMPARE(h.ui().Serial_ComboBox->currentText(), h.port.friendlyName);
        QVERIFY(h.serialPort()->isOpen());
    }

    // Upgrade pressed while the transfer waits for its lost port (with another file chosen
    // meanwhile) starts nothing and cancels nothing: the waiting transfer goes on when the port
    // returns, and the device gets the first image, exactly.
    void upgradePressedWhileThePortIsAwaited()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QByteArray bytes;
        QVERIFY(startUpgradeThatLosesItsPort(h, 4000, &bytes, 1500));
        QVERIFY(SimFixture::waitUntil([&] { return h.window->upgradeDriver().isWaitingForPort(); }));

        QByteArray other;
        h.ui().FilePath_LineEdit->setText(writeImage(3000, &other));
        h.click(h.ui().Update_PushButton);
        QCOMPARE(h.lastLine(),
                 QStringLiteral("Upgrade not started, the port is not open: the upgrade of "
                                "Device[id: 0x01] waits for its port and goes on when it returns"));
        QVERIFY(h.window->isUpgrading());
        QVERIFY(h.window->upgradeDriver().isWaitingForPort());

        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 2);
        QCOMPARE(h.ui().progressBar->value(), h.ui().progressBar->maximum());
    }

    // The removal notification closes the open port, with the window still showing it open.
    void removalClosesTheOpenPort()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        h.enumerator->remove(h.port);
        QVERIFY(!h.serialPort()->isOpen());
        QVERIFY(h.manager()->HasPortName());
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
        QVERIFY(!h.ui().Serial_ComboBox->isEnabled());

        // Its return while no upgrade runs only reopens.
        h.enumerator->arrive(h.port);
        QVERIFY(h.serialPort()->isOpen());
        QTest::qWait(200);
        QCOMPARE(h.sim.simulator().framesReceived(), 0);
        h.click(h.ui().Check_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.lines().size() == 2; }));
    }

    // While the open port is away, the list goes on naming it: its entry stays the current one
    // (never another port's, beside the open icon and "Close"), is not doubled by its return,
    // and goes when the operator closes the port.
    void openPortStaysNamedWhileAway()
    {
        WindowHarness h;
        QVERIFY(h.started);
        const PortInfo before{"ttyUSB1", "USB Serial (ttyUSB1)"};
        const PortInfo after{"ttyUSB7", "USB Serial (ttyUSB7)"};
        QComboBox *list = h.ui().Serial_ComboBox;
        h.enumerator->remove(h.port);
        h.enumerator->arrive(before);
        h.enumerator->arrive(h.port);
        h.enumerator->arrive(after);
        const QStringList all{before.friendlyName, h.port.friendlyName, after.friendlyName};
        QCOMPARE(listEntries(list), all);
        QVERIFY(h.open());

        for (int round = 0; round < 2; ++round) {
            h.enumerator->remove(h.port);
            QVERIFY(!h.serialPort()->isOpen());
            QCOMPARE(listEntries(list), all);
            QCOMPARE(list->currentText(), h.port.friendlyName);
            QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
            if (round == 0) {
                // Back: reopened, one entry, still the current one.
                h.enumerator->arrive(h.port);
                QVERIFY(h.serialPort()->isOpen());
                QCOMPARE(listEntries(list), all);
                QCOMPARE(list->currentText(), h.port.friendlyName);
            }
        }
        // Closed while away: the entry goes with it.
        h.click(h.ui().SerialCtrol_pushButton);
        QCOMPARE(listEntries(list), (QStringList{before.friendlyName, after.friendlyName}));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Open"));
        QVERIFY(list->isEnabled());
        // Its return later is an arrival like any other.
        h.enumerator->arrive(h.port);
        QCOMPARE(listEntries(list),
                 (QStringList{before.friendlyName, after.friendlyName, h.port.friendlyName}));
        QVERIFY(!h.manager()->isOpen());
    }

    // A return that cannot reopen changes nothing: no restart, the port stays closed. The
    // upgrade waits a bounded time for its port, then says it is gone.
    void returnThatCannotReopen()
    {
        WindowHarness h;
        QVERIFY(h.started);
        h.window->upgradeDriver().setPortReturnTimeout(1500);
        QVERIFY(h.open());
        QByteArray bytes;
        h.sim.simulator().setBaud(115200);
        h.ui().FilePath_LineEdit->setText(writeImage(8000, &bytes));
        h.click(h.ui().Update_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).nextChunk() >= 1; }));
        h.sim.simulator().unplug(-1); // gone for good: the link is removed
        QVERIFY(SimFixture::waitUntil([&] { return !h.serialPort()->isOpen(); }));
        const int requests = h.sim.device(1).frameCount(UPGRADE_REQUEST);
        h.enumerator->arrive(h.port);
        QVERIFY(!h.serialPort()->isOpen());
        QVERIFY(h.window->isUpgrading());
        QVERIFY(h.window->upgradeDriver().isWaitingForPort());
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), requests);

        QVERIFY(SimFixture::waitUntil([&] { return !h.window->isUpgrading(); }));
        QVERIFY2(h.lastLine().startsWith("Device[id: 0x01] upgrade failed: the port was lost during chunk "),
                 qPrintable(h.lastLine()));
        QVERIFY(h.lastLine().endsWith(" and did not return within 1.5 s"));
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), requests);
    }

    // Unplugging some other adapter leaves the open port and a running upgrade alone.
    void unrelatedRemoval()
    {
        WindowHarness h;
        QVERIFY(h.started);
        const PortInfo other{"ttyUSB7", "USB Serial (ttyUSB7)"};
        h.enumerator->arrive(other);
        QVERIFY(h.open());
        h.sim.simulator().setBaud(115200);
        QByteArray bytes;
        h.ui().FilePath_LineEdit->setText(writeImage(6000, &bytes));
        h.click(h.ui().Update_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).nextChunk() >= 2; }));
        h.enumerator->remove(other);
        QVERIFY(h.serialPort()->isOpen());
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 1);
    }

    // A removal that names no port closes the open port, as it always did.
    void removalWithoutAName()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        h.enumerator->remove(PortInfo{QString(), "something"});
        QVERIFY(!h.serialPort()->isOpen());
    }

    // The port returns after the end frame went out and its answer was lost (the Ending
    // state): the transfer starts over from the private copy of the image, never from a file
    // that might have changed, and completes.
    void returnWhileEnding()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        QByteArray bytes;
        h.ui().FilePath_LineEdit->setText(writeImage(1000, &bytes));
        // Replies: request ack (1), four chunk acks (2..5), end ack (6) is lost.
        h.sim.simulator().replyFaults().dropReplies = {6};
        h.click(h.ui().Update_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.sim.device(1).frameCount(UPGRADE_END) == 1; }));
        QTest::qWait(100);
        QVERIFY(h.window->isUpgrading());
        QVERIFY(!h.window->sender().imageFile.isOpen());
        // The file the operator chose changes meanwhile; the device still gets the first.
        QFile::remove(h.ui().FilePath_LineEdit->text());

        h.enumerator->remove(h.port);
        h.enumerator->arrive(h.port);
        QVERIFY(h.waitForLine("Updatemotor Success!"));
        QCOMPARE(h.sim.device(1).storedImage(), bytes);
        QCOMPARE(h.sim.device(1).frameCount(UPGRADE_REQUEST), 2);
    }
};

QTEST_MAIN(HotPlugTest)
#include "HotPlugTest.moc"
