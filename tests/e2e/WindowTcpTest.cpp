#include "WindowHarness.h"
#include "support/PatternImage.h"
#include "support/SilentServer.h"

#include <QTcpServer>

// The window on a network line: the simulator served on a TCP port of this process, named in
// ZOVIZ_EXTRA_PORTS as a bench names a serial device server, and found by the window's own port
// list.
class WindowTcpTest : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole test object. imageFile always writes the same name, motor.bin,
    // into it, so a later call replaces the earlier image.
    QTemporaryDir m_files;

    // The label text includes its HTML font tag, so the checks match the markup as well as the
    // words, either by prefix or whole.
    static QString status(WindowHarness &h) { return h.ui().Info_Lable->text(); }

    QString imageFile(const QByteArray &image)
    {
        const QString path = m_files.filePath(QStringLiteral("motor.bin"));
        QFile file(path);
        // Returns an empty path when the open fails or when fewer than image.size() bytes were
        // written. The caller passes the path on unchecked, so such a failure shows up later as a
        // missing success line.
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return QString();
        return path;
    }

    // The window with a network line that leads nowhere useful, chosen and opened.
    static void openUnusable(WindowHarness &h, const QString &name)
    {
        // Offers the name as if the port scanner had found it, with the same string in both
        // PortInfo fields. Without this, findText below finds no entry and the wrong line is
        // selected.
        h.window->hasComDiscovered(PortInfo{name, name});
        h.ui().Serial_ComboBox->setCurrentIndex(h.ui().Serial_ComboBox->findText(name));
        h.click(h.ui().SerialCtrol_pushButton);
    }

private slots:
    void theLineIsListedConnectsWithoutBlockingAndAnswers()
    {
        // With Ports::System the simulator's address must show up in the window's own port list,
        // which is what the next check reads; devices 1 and 2 answer the Check below.
        WindowHarness h({1, 2}, true, WindowHarness::Ports::System, WindowHarness::Way::Tcp);
        QVERIFY(h.started);
        // One entry, its own ':' kept; the list's other entries are paths as ever.
        QVERIFY(listEntries(h.ui().Serial_ComboBox).contains(h.port.friendlyName));

        h.ui().Serial_ComboBox->setCurrentIndex(h.ui().Serial_ComboBox->findText(h.port.friendlyName));
        h.click(h.ui().SerialCtrol_pushButton);
        // The click returns at once: the window shows that it connects, and may be closed meanwhile.
        QVERIFY(h.manager()->isOpening());
        // The name shortened in the middle where the label is too narrow; whole in its tooltip.
        QVERIFY(status(h).startsWith(QStringLiteral("<font color=black>Connecting to ")));
        // The label may be shortened, but the tooltip must hold the whole portName.
        QCOMPARE(h.ui().Info_Lable->toolTip(), QStringLiteral("Connecting to %1 ...").arg(h.port.portName));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
        QVERIFY(!h.ui().Serial_ComboBox->isEnabled());

        // The connect completes in the event loop, so only a wait can see isOpen() turn true.
        QVERIFY(SimFixture::waitUntil([&] { return h.manager()->isOpen(); }));
        QVERIFY(status(h).startsWith(QStringLiteral("<font color=green>Port opened,")));
        QCOMPARE(h.ui().Info_Lable->toolTip(), QStringLiteral("Port opened,%1").arg(h.port.portName));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
        // A network line is open without any serial port object behind it.
        QCOMPARE(h.serialPort(), nullptr);

        h.click(h.ui().Check_PushButton);
        // Three lines: one before the answers, then device 1 at row 1 and device 2 at row 2.
        QVERIFY(SimFixture::waitUntil([&] { return h.lines().size() == 3; }));
        QCOMPARE(h.lines().at(1),
                 QStringLiteral("Device [id: 0x01] info, Loader: 1.0.0.1        App: 2.3.0.1        "
                                "CpuID: C0-DE-00-01"));
        QCOMPARE(h.lines().at(2),
                 QStringLiteral("Device [id: 0x02] info, Loader: 1.0.0.2        App: 2.3.0.2        "
                                "CpuID: C0-DE-00-02"));

        h.click(h.ui().SerialCtrol_pushButton);
        QCOMPARE(status(h), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QVERIFY(h.ui().Info_Lable->toolTip().isEmpty());
        // The label changes at the click itself, but the simulator notices the client leaving only
        // later, hence the wait.
        QVERIFY(SimFixture::waitUntil([&] { return !h.sim.simulator().hasTcpClient(); }));
    }

    // The connection drops after chunk 12; the window connects again by itself and the upgrade
    // starts over from chunk 0: the controller keeps exactly the image.
    void anUpgradeCompletesAcrossADroppedConnection()
    {
        WindowHarness h({1}, true, WindowHarness::Ports::Fake, WindowHarness::Way::Tcp);
        QVERIFY(h.started);
        QVERIFY(h.open());
        const QByteArray image = patternImage(9000, 4);
        // The drop happens partway through a 9000-byte image, so the retry must resend from chunk
        // 0 for storedImage to equal the image.
        h.sim.simulator().unplugAfterChunk(12, 300);
        h.ui().FilePath_LineEdit->setText(imageFile(image));
        h.click(h.ui().Update_PushButton);
        QVERIFY(h.waitForLine(QStringLiteral("Updatemotor Success!")));
        QCOMPARE(h.sim.device(1).storedImage(), image);
        // Two clients: the first connection, and the one the window made by itself after the drop.
        QCOMPARE(h.sim.simulator().tcpClientsServed(), 2);
        const QStringList lines = h.lines();
        // Exactly one loss message, because the reconnect succeeded and nothing else was lost.
        QVERIFY2(
            lines.filter(QStringLiteral("The connection to %1 was lost (the server closed the connection)")
                             .arg(h.port.portName))
                    .size() == 1,
            qPrintable(lines.join('\n')));
        QVERIFY(lines.contains(QStringLiteral("%1 is connected again").arg(h.port.portName)));
        QCOMPARE(h.ui().progressBar->value(), h.ui().progressBar->maximum());
    }

    void aLostLineIsTriedAgainUntilClosed()
    {
        WindowHarness h({1}, true, WindowHarness::Ports::Fake, WindowHarness::Way::Tcp);
        QVERIFY(h.started);
        QVERIFY(h.open());
        h.sim.simulator().unplug(-1);
        QVERIFY(
            h.waitForLine(QStringLiteral("The connection to %1 was lost (the server closed the connection); "
                                         "connecting again for up to 30 s")
                              .arg(h.port.portName)));
        // While it retries, the manager still holds the port name; only the Close click clears it.
        QVERIFY(h.manager()->HasPortName());
        // Closing gives up the wait; nothing more is said of it.
        h.click(h.ui().SerialCtrol_pushButton);
        // Lines are counted after the click, so any further retry report within the next 500 ms
        // would raise the count.
        const int count = h.lines().size();
        QTest::qWait(500);
        QCOMPARE(h.lines().size(), count);
        QVERIFY(!h.manager()->HasPortName());
    }

    void aRefusedConnectionSaysWhy()
    {
        WindowHarness h({1});
        QVERIFY(h.started);
        // Listens and closes at once, so the port is known to be free and a connect to it on
        // localhost is refused rather than left pending.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString name = QStringLiteral("tcp://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        openUnusable(h, name);
        // The refusal arrives asynchronously; isOpening turns false once the connect attempt has
        // ended.
        QVERIFY(SimFixture::waitUntil([&] { return !h.manager()->isOpening(); }));
        QCOMPARE(status(h), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Open"));
        QVERIFY(h.ui().Serial_ComboBox->isEnabled());
        QVERIFY2(h.lines().contains(QStringLiteral("Cannot open %1: Connection refused").arg(name)),
                 qPrintable(h.lines().join('\n')));
        // The refusal is reported twice: first the socket's error, then a final line that begins
        // with an explanation.
        QVERIFY(h.lastLine().startsWith(QStringLiteral("Nothing listens at %1").arg(name)));
    }

    void aNameWithoutAPortSaysWhatToWrite()
    {
        WindowHarness h({1});
        QVERIFY(h.started);
        // A name without :PORT is refused before any connect starts, so isOpening is already false
        // with no wait.
        openUnusable(h, QStringLiteral("tcp://127.0.0.1"));
        QVERIFY(!h.manager()->isOpening());
        QCOMPARE(status(h), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QCOMPARE(
            h.lastLine(),
            QStringLiteral(
                "Cannot open tcp://127.0.0.1: no port number (write tcp://HOST:PORT, or tcp://[IPv6]:PORT)"));
    }

    void closingWhileConnectingGivesUpQuietly()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows refuses a connection past a full listen queue instead of leaving it unanswered");
#endif
        WindowHarness h({1});
        QVERIFY(h.started);
        SilentServer silent;
        QVERIFY(silent.port() != 0);
        // SilentServer must leave the connect unanswered, so the window stays in its connecting
        // state.
        openUnusable(h, silent.address());
        QVERIFY(h.manager()->isOpening());
        // Lets the connect run for a while, so the close lands during the pending attempt and not
        // before it starts.
        QTest::qWait(300);
        // The window answers while it connects.
        h.click(h.ui().SerialCtrol_pushButton);
        // The status changes at the click, without waiting for the connect to time out.
        QCOMPARE(status(h), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QVERIFY(!h.manager()->HasPortName());
        // Nothing more may be printed about the abandoned attempt, so the line count must stay the
        // same.
        const int count = h.lines().size();
        QTest::qWait(300);
        QCOMPARE(h.lines().size(), count);
    }
};

QTEST_MAIN(WindowTcpTest)
#include "WindowTcpTest.moc"
