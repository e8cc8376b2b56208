#include <QMessageBox>

#include "WindowHarness.h"
#include "link/PortClaim.h"
#include "link/PortOpenFailure.h"
#include "link/SerialLine.h"
#include "protocol/CommandCode.h"
#include "support/FileContents.h"
#include "support/FileModesBind.h"
#include "window/PortHolderText.h"

#include <QTranslator>

#include <sys/stat.h>

// Opening and closing the port, and the three short device operations, end to end: the real
// window offscreen, a real pseudo-terminal, simulated controllers on its far end.
class WindowLinkTest : public QObject
{
    Q_OBJECT

private:
    static QImage picture(const QLabel *label) { return label->pixmap().toImage(); }
    static QImage resource(const char *path) { return QPixmap(QString::fromLatin1(path)).toImage(); }

private slots:
    void openWithNoPortChosen()
    {
        QTemporaryDir config;
        qputenv("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        auto *enumerator = new FakePortEnumerator();
        ZodavAzuvidEvudiduvo window(nullptr, {}, true, enumerator);
        window.show();
        LogCapture log;
        MessageBoxCloser closer;
        QTest::mouseClick(window.form().SerialCtrol_pushButton, Qt::LeftButton);
        QCOMPARE(closer.title, QStringLiteral("error"));
        QCOMPARE(closer.text, QStringLiteral("Please choose the COM port."));
        QVERIFY(log.contains(2, "PORT", "Serial port is Null."));
        QCOMPARE(window.form().SerialCtrol_pushButton->text(), QStringLiteral("Open"));
        QVERIFY(window.form().Serial_ComboBox->isEnabled());
        QCOMPARE(window.form().Info_Lable->text(),
                 QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QVERIFY(!SerialManager::GetInstance()->HasPortName());
        SerialManager::DestroyInstance();
    }

    void openAndClose()
    {
        WindowHarness h;
        QVERIFY2(h.started, qPrintable(h.sim.errorString()));
        LogCapture log;
        QVERIFY(h.open());
        QCOMPARE(picture(h.ui().label_connect_status), resource(":/Resources/connect.png"));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));
        QCOMPARE(h.ui().Info_Lable->text(),
                 QStringLiteral("<font color=green>Port opened,baudrate:19200</font>"));
        QVERIFY(!h.ui().Serial_ComboBox->isEnabled());
        QVERIFY(log.contains(1, "PORT", "Serial port open success."));

        h.window->sender().chunkIndex = 7;
        h.click(h.ui().SerialCtrol_pushButton);
        QCOMPARE(picture(h.ui().label_connect_status), resource(":/Resources/disconnect.png"));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Open"));
        QCOMPARE(h.ui().Info_Lable->text(), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QVERIFY(h.ui().Serial_ComboBox->isEnabled());
        QCOMPARE(h.window->sender().chunkIndex, 0u);
        QCOMPARE(h.serialPort(), nullptr);
        QVERIFY(log.contains(1, "PORT", "Serial port close success."));

        // Open, close, open: every port object gets exactly one data connection, so one
        // reply gives one line.
        QVERIFY(h.open());
        h.click(h.ui().SerialCtrol_pushButton);
        QVERIFY(h.open());
        h.click(h.ui().Check_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.lines().size() >= 2; }));
        QTest::qWait(200);
        QCOMPARE(h.lines().size(), 2);
        QVERIFY(h.lines().at(1).startsWith(QStringLiteral("Device [id: 0x01] info")));
    }

    void failedOpenThenClosePath()
    {
        WindowHarness h;
        QVERIFY(h.started);
        const PortInfo gone{h.sim.tempPath("vanished"), h.sim.tempPath("vanished")};
        h.enumerator->arrive(gone);
        h.ui().Serial_ComboBox->setCurrentIndex(h.ui().Serial_ComboBox->findText(gone.friendlyName));
        LogCapture log;
        h.click(h.ui().SerialCtrol_pushButton);
        QVERIFY(log.contains(3, "PORT", "Serial port open failed."));
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Open"));
        QCOMPARE(h.ui().Info_Lable->text(), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QVERIFY(h.ui().Serial_ComboBox->isEnabled());
        QVERIFY(h.manager()->HasPortName());

        // A request passes the test for a port object, but nothing leaves the PC.
        h.click(h.ui().Check_PushButton);
        QCOMPARE(h.lastLine(), QStringLiteral("Check version ... "));
        QVERIFY(log.contains(5, "Request", "Request of version checking is sending"));

        // The next press takes the close path, and only the one after it opens.
        log.clear();
        h.click(h.ui().SerialCtrol_pushButton);
        QVERIFY(log.contains(1, "PORT", "Serial port close success."));
        QVERIFY(!h.manager()->HasPortName());
    }

    // A port that will not open says why, in one Warning line, where the user can act on it;
    // the status label and the console line stay as they always were.
    void failedOpenSaysWhy_data()
    {
        QTest::addColumn<int>("reason");
        // Busy: held by another program under the device's own name, while the list names its link.
        QTest::addColumn<bool>("otherSpelling");
        QTest::newRow("no permission") << int(PortOpenFailure::NoPermission) << false;
        QTest::newRow("busy") << int(PortOpenFailure::Busy) << false;
        QTest::newRow("busy, spelt otherwise") << int(PortOpenFailure::Busy) << true;
        QTest::newRow("gone") << int(PortOpenFailure::Gone) << false;
        QTest::newRow("not a serial device") << int(PortOpenFailure::NotSerial) << false;
    }
    void failedOpenSaysWhy()
    {
        QFETCH(int, reason);
        QFETCH(bool, otherSpelling);
        WindowHarness h;
        QVERIFY(h.started);
        // The port is in the list; then it is refused in the way the row names. The holder of a
        // busy port is a program of another maker: its line holds the device's lock and claims
        // nothing.
        std::unique_ptr<SerialLine> holder;
        std::unique_ptr<FileModesBind> bound;
        if (reason == PortOpenFailure::NoPermission) {
            // As a device node of root's with no rights for others: the suite may run as root,
            // so the test takes root's right to pass over file modes for the time of the open.
            QCOMPARE(chmod(QFile::encodeName(h.sim.slavePath()).constData(), 0), 0);
            bound = std::make_unique<FileModesBind>();
            QVERIFY(bound->active());
        } else if (reason == PortOpenFailure::Busy) {
            holder = std::make_unique<SerialLine>(otherSpelling ? h.sim.slavePath() : h.sim.path());
            QVERIFY(holder->open());
        } else if (reason == PortOpenFailure::NotSerial) {
            QVERIFY(QFile::remove(h.sim.path()));
            QVERIFY(writeFile(h.sim.path(), "notes"));
        } else {
            QVERIFY(QFile::remove(h.sim.path()));
        }

        LogCapture log;
        QVERIFY(!h.open());
        bound.reset();
        QVERIFY(log.contains(3, "PORT", "Serial port open failed."));
        QCOMPARE(h.ui().Info_Lable->text(), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        QCOMPARE(h.lines(),
                 QStringList{PortOpenFailure::advice(PortOpenFailure::Reason(reason), h.sim.path())});
        QCOMPARE(h.lastColour().name(), QStringLiteral("#800080"));
    }

    // A port the station window of this process holds: the form is refused before the device is
    // touched, says in its language who holds the port, and nothing leaves the PC; once the
    // station lets go, the same press opens it.
    void refusedWhileTheStationWindowHoldsThePort()
    {
        WindowHarness h;
        QVERIFY(h.started);
        SerialManager station;
        station.setHolder(PortClaim::Role::StationWindow, QStringLiteral("zoviz"));
        QVERIFY(station.OpenPort(h.sim.slavePath()));

        LogCapture log;
        QVERIFY(!h.open());
        QVERIFY(log.contains(3, "PORT", "Serial port open failed."));
        QCOMPARE(h.ui().Info_Lable->text(), QStringLiteral("<font color=red><b>Port closed!</b></font>"));
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QCOMPARE(h.lines(),
                 (QStringList{QStringLiteral("无法打开 %1：它正被批量升级窗口（zoviz，进程 %2）使用")
                                  .arg(h.sim.path(), pid),
                              PortOpenFailure::advice(PortOpenFailure::Busy, h.sim.path())}));
        // Refused, the port is forgotten: the next Open tries it anew.
        QVERIFY(!h.manager()->HasPortName());

        // The form's requests go nowhere; the station's line stays as it was.
        h.click(h.ui().Check_PushButton);
        QCOMPARE(h.lastLine(), QStringLiteral("Serial port has not been opended !"));
        QTest::qWait(100);
        QCOMPARE(h.sim.simulator().framesReceived(), 0);
        QVERIFY(station.isOpen());

        // The holder in English, as the English window names it.
        QTranslator english;
        QVERIFY(english.load(QStringLiteral(":/i18n/zoviz_en.qm")));
        QCoreApplication::installTranslator(&english);
        const QString inEnglish = PortHolderText::describe(
            PortClaim::ourselves(PortClaim::Role::StationWindow, QStringLiteral("zoviz")));
        QCoreApplication::removeTranslator(&english);
        QCOMPARE(inEnglish, QStringLiteral("the station window (zoviz, PID %1)").arg(pid));

        station.ClosePort();
        QVERIFY(h.open());
        QVERIFY(!h.manager()->claimHolder().has_value());
    }

    // The far end going away closes the port object at once; the window stays as it was, the
    // program idles, and the next press takes the close path.
    void simulatorStopsUnderAnOpenPort()
    {
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        QSerialPort *port = h.serialPort();
        h.sim.simulator().unplug(-1);
        QVERIFY(SimFixture::waitUntil([&] { return !port->isOpen(); }, 5000));
        QCOMPARE(h.serialPort(), port);
        QCOMPARE(h.ui().SerialCtrol_pushButton->text(), QStringLiteral("&Close"));

        QSignalSpy errors(port, &QSerialPort::errorOccurred);
        QTest::qWait(300);
        QVERIFY(errors.count() <= 1);

        LogCapture log;
        h.click(h.ui().SerialCtrol_pushButton);
        QVERIFY(log.contains(1, "PORT", "Serial port close success."));
        QCOMPARE(h.serialPort(), nullptr);
    }

    void versionQueryWithThreeDevices()
    {
        WindowHarness h({1, 2, 26});
        QVERIFY(h.started);
        QVERIFY(h.open());
        // Distinct, known versions per device.
        const uint8_t ids[] = {1, 2, 26};
        for (uint8_t id : ids) {
            VersionInfo &version = h.sim.device(id).version;
            version.loaderVersion = 0x01000001u * id;
            version.appVersion = 0x0A00FF05u;
            version.cpuId = {0xAA, 0xBB, 0xCC, id};
        }
        LogCapture log;
        h.click(h.ui().Check_PushButton);
        QCOMPARE(h.lines().first(), QStringLiteral("Check version ... "));
        QVERIFY(log.contains(5, "Request", "Request of version checking is sending"));
        QVERIFY(SimFixture::waitUntil([&] { return h.lines().size() == 4; }));

        const QStringList expected = {
            "Device [id: 0x01] info, Loader: 1.0.0.1        App: 10.0.255.5        CpuID: AA-BB-CC-01",
            "Device [id: 0x02] info, Loader: 2.0.0.2        App: 10.0.255.5        CpuID: AA-BB-CC-02",
            "Device [id: 0x1a] info, Loader: 26.0.0.26        App: 10.0.255.5        CpuID: AA-BB-CC-1A",
        };
        QCOMPARE(h.lines().mid(1), expected);
        QCOMPARE(h.lastColour().name(), QStringLiteral("#008000"));
        for (const QString &line : expected)
            QVERIFY2(log.contains(1, "Version", line), qPrintable(line));
        QCOMPARE(h.ui().SendBytes_label->text(), QStringLiteral("16 bytes"));
        QCOMPARE(h.ui().RecBytes_label->text(), QStringLiteral("%1 bytes").arg(3 * 28));
    }

    void parameterSetThenCheck()
    {
        WindowHarness h({1, 2});
        QVERIFY(h.started);
        QVERIFY(h.open());
        h.ui().ReceverID_spinBox->setValue(2);
        h.ui().Motorcode_comboBox->setCurrentIndex(h.ui().Motorcode_comboBox->findText("2712"));
        h.ui().MotorID_spinBox->setValue(2);
        h.ui().Ecurrentlimit_spinBox->setValue(100);
        h.ui().Valtagelimit_spinBox->setValue(200);
        h.ui().Speedlimit_spinBox->setValue(300);
        h.ui().Rolldirection_comboBox->setCurrentIndex(1);
        h.ui().Protection_checkBox->setChecked(true);

        LogCapture log;
        h.click(h.ui().ParameterSet_PushButton);
        QVERIFY(log.contains(5, "MotorParaSet", "MotorParaSet start,wait for ack..."));
        QVERIFY(h.waitForLine("parameter_set  dt_code:0x00000001"));
        QVERIFY(log.contains(1, "ParameterSet", "parameter_set  dt_code:0x00000001"));
        QCOMPARE(h.sim.device(2).parameters.toBytes(), QByteArray::fromHex("01026400C8002C010101"));
        QCOMPARE(h.sim.device(1).frameCount(PARAMETER_SET), 0);

        h.click(h.ui().ParameterCheck_PushButton);
        QVERIFY(log.contains(5, "MotorParaCheck", "MotorParaCheck Request start,wait for ack"));
        const QString check = "parameter_check  dt_code:0x00000001 ID:0x00000002 ecurrentlimit:0x00000064 "
                              "valtagelimit:0x000000C8 rollspeedlimit:0x0000012C rolldirection:0x00000001 "
                              "rollprotection:0x00000001";
        QVERIFY(h.waitForLine(check));
        QVERIFY(log.contains(1, "ParameterCheck", check));
        QCOMPARE(h.lastColour().name(), QStringLiteral("#008000"));
        // The reply changes no widget.
        QCOMPARE(h.ui().Speedlimit_spinBox->value(), 300);
    }

    void dataExchangeInEachLoop_data()
    {
        QTest::addColumn<bool>("speedLoop");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("expected");
        // Current loop: ecurrent = value, rollspeed = value / 4; speed loop: rollspeed = value,
        // ecurrent = value / 8; temperature 35 + value % 10 (the simulator's run-data model).
        QTest::newRow("current 500") << false << 500
                                     << "data_exchange  ID:0x00000001 station:0x00000001 valtage:0x00005DC0 "
                                        "ecurrent:0x000001F4 temperature:0x00000023 rollspeed:0x0000007D "
                                        "signal:0x00000064 ovaltage:0x00000000 recode:0x00000000";
        QTest::newRow("speed 1000") << true << 1000
                                    << "data_exchange  ID:0x00000001 station:0x00000001 valtage:0x00005DC0 "
                                       "ecurrent:0x0000007D temperature:0x00000023 rollspeed:0x000003E8 "
                                       "signal:0x00000064 ovaltage:0x00000000 recode:0x00000000";
        QTest::newRow("speed 32767") << true << 32767
                                     << "data_exchange  ID:0x00000001 station:0x00000001 valtage:0x00005DC0 "
                                        "ecurrent:0x00000FFF temperature:0x0000002A rollspeed:0x00007FFF "
                                        "signal:0x00000064 ovaltage:0x00000000 recode:0x00000000";
    }
    void dataExchangeInEachLoop()
    {
        QFETCH(bool, speedLoop);
        QFETCH(int, value);
        QFETCH(QString, expected);
        WindowHarness h;
        QVERIFY(h.started);
        QVERIFY(h.open());
        h.click(speedLoop ? h.ui().Speed_radioButton : h.ui().Ecurrent_radioButton);
        (speedLoop ? h.ui().Speed_spinBox : h.ui().Ecurrent_spinBox)->setValue(value);
        LogCapture log;
        h.click(h.ui().Exchange_PushButton);
        QVERIFY(log.contains(5, "DataExchange", "DataExchange start,wait for ack..."));
        QVERIFY(h.waitForLine(expected));
        QVERIFY(log.contains(1, "DataExchange", expected));
        const std::optional<SetPoint> sent = h.sim.device(1).lastSetPoint();
        QVERIFY(sent.has_value());
        QCOMPARE(sent->mode, uint8_t(speedLoop ? 0x80 : 0x00));
        QCOMPARE(int(sent->value), value);
    }

    // Replies cut into pieces with noise between them, and several replies in one read, all
    // reach their handlers.
    void repliesInPiecesAndTogether()
    {
        WindowHarness h({1, 2, 3, 4});
        QVERIFY(h.started);
        h.sim.simulator().replyFaults().splitReplies = true;
        h.sim.simulator().replyFaults().noiseMax = 20;
        QVERIFY(h.open());
        h.click(h.ui().Check_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return h.lines().size() == 5; }));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(h.lines().at(i).startsWith(QStringLiteral("Device [id: 0x0%1] info").arg(i)));

        // Four replies written back to back before the window reads: one read, four lines.
        h.sim.simulator().replyFaults().splitReplies = false;
        h.sim.simulator().replyFaults().noiseMax = 0;
        QSerialPort *port = h.serialPort();
        QObject::disconnect(port, &QIODevice::readyRead, nullptr, nullptr);
        h.click(h.ui().Check_PushButton);
        QVERIFY(SimFixture::waitUntil([&] { return port->bytesAvailable() >= 4 * 28; }));
        h.window->On_PackageRec();
        QCOMPARE(h.lines().size(), 10);
    }
};

QTEST_MAIN(WindowLinkTest)
#include "WindowLinkTest.moc"
