#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

#include "link/PortScanner.h"
#include "link/SerialManager.h"
#include "protocol/CommandCode.h"
#include "support/FileContents.h"
#include "support/LockFile.h"
#include "support/PatternImage.h"
#include "support/ScopedVariable.h"
#include "support/SimFixture.h"
#include "window/StationLinesTable.h"
#include "window/WindowProgram.h"

// The window program as main runs it, ended by a signal (a logout, a shutdown, kill, a dropped
// session) with its port open, idle or in the middle of an upgrade: it ends as its close button
// ends it, without a question. The port is closed and its lock released, the transfer stopped,
// the settings saved.
class WindowSignalTest : public QObject
{
    Q_OBJECT

private slots:
    // The program runs its event loop once; here each row runs it again. A row's window that
    // closes after its loop ended would ask the application to quit once more, outside the loop,
    // and the next row's waits would end at once: only the signal ends a loop here.
    void initTestCase() { QGuiApplication::setQuitOnLastWindowClosed(false); }
    void endsAsItsCloseButtonDoes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("upgrading");
        QTest::newRow("SIGTERM, idle") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, idle") << int(SIGINT) << false;
        QTest::newRow("SIGHUP, idle") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, mid-upgrade") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP, mid-upgrade") << int(SIGHUP) << true;
    }
    void endsAsItsCloseButtonDoes()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, upgrading);
        SimFixture sim;
        QVERIFY2(sim.startWithArguments({"--devices", "1", "--baud", "19200"}),
                 qPrintable(sim.errorString()));
        const ScopedVariable extraPorts(PortScanner::kExtraPortsVariable, sim.path().toLocal8Bit());
        QTemporaryDir config;
        const ScopedVariable configDir("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        const QString image = sim.tempPath(QStringLiteral("motor.bin"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(patternImage(16384, 3));
        file.close();

        int exitCode = -1;
        int chunksAtTheEnd = 0;
        {
            WindowProgram program(true);
            ZodavAzuvidEvudiduvo &window = program.window();
            window.show();
            Ui::ZodavAzuvidEvudiduvoClass &ui = window.form();
            QVERIFY(SimFixture::waitUntil([&] { return ui.Serial_ComboBox->findText(sim.path()) >= 0; }));
            ui.Serial_ComboBox->setCurrentIndex(ui.Serial_ComboBox->findText(sim.path()));
            QTest::mouseClick(ui.SerialCtrol_pushButton, Qt::LeftButton);
            QVERIFY(SerialManager::GetInstance()->isOpen());
            QVERIFY2(QFile::exists(lockFileOf(sim.path())), qPrintable(lockFileOf(sim.path())));
            ui.FilePath_LineEdit->setText(image);
            if (upgrading) {
                QTest::mouseClick(ui.Update_PushButton, Qt::LeftButton);
                const auto messages = [&ui] {
                    QStringList lines;
                    for (int row = 0; row < ui.Print_TextBrowser->count(); ++row)
                        lines << ui.Print_TextBrowser->item(row)->text();
                    return lines.join(QLatin1Char('\n'));
                };
                QVERIFY2(SimFixture::waitUntil([&] { return sim.device(1).frameCount(UPGRADE_DATA) >= 2; }),
                         qPrintable(messages()));
                QVERIFY(window.isUpgrading());
            }

            QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
            exitCode = program.exec();
            QVERIFY(!window.isUpgrading());
            chunksAtTheEnd = sim.device(1).frameCount(UPGRADE_DATA);
        }
        QCOMPARE(exitCode, 0);
        QVERIFY2(!QFile::exists(lockFileOf(sim.path())), qPrintable(lockFileOf(sim.path())));
        QCOMPARE(QSettings(config.filePath(QStringLiteral("app.cfg")), QSettings::IniFormat)
                     .value(QStringLiteral("upgrade/last_firmware_path"))
                     .toString(),
                 image);
        // Nothing more went out after the end, and nothing was stored.
        QTest::qWait(300);
        QCOMPARE(sim.device(1).frameCount(UPGRADE_DATA), chunksAtTheEnd);
        QCOMPARE(sim.device(1).storedCount(), 0);
        SerialManager::DestroyInstance();
    }

    // The station window alone (zoviz --station), ended by a signal in the middle of a run: the
    // run stops without a question, the report named beforehand is written with the interrupted
    // controller, and every line's port is closed with its lock released.
    void stationWindowEndsItsRun_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stationWindowEndsItsRun()
    {
        QFETCH(int, signalNumber);
        SimFixture a;
        SimFixture b;
        QVERIFY(a.startWithArguments({"--devices", "1", "--baud", "19200"}));
        QVERIFY(b.startWithArguments({"--devices", "2", "--baud", "19200"}));
        QTemporaryDir config;
        const ScopedVariable configDir("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
        const QString image = a.tempPath(QStringLiteral("motor.bin"));
        QVERIFY(writeFile(image, patternImage(32768, 5)));
        const QString report = a.tempPath(QStringLiteral("report.json"));

        int exitCode = -1;
        {
            WindowProgram program(false, WindowProgram::Kind::Station);
            StationWindow &window = program.stationWindow();
            window.lines()->addLine(a.path(), QStringLiteral("1"));
            window.lines()->addLine(b.path(), QStringLiteral("2"));
            window.imageEdit()->setText(image);
            window.reportEdit()->setText(report);
            QTest::mouseClick(window.startButton(), Qt::LeftButton);
            QVERIFY(SimFixture::waitUntil([&] {
                return a.device(1).frameCount(UPGRADE_DATA) >= 2 && b.device(2).frameCount(UPGRADE_DATA) >= 2;
            }));
            QVERIFY(QFile::exists(lockFileOf(a.path())));
            QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
            exitCode = program.exec();
            QVERIFY(!window.isRunning());
        }
        QCOMPARE(exitCode, 0);
        QVERIFY(!QFile::exists(lockFileOf(a.path())));
        QVERIFY(!QFile::exists(lockFileOf(b.path())));
        const QJsonObject object = QJsonDocument::fromJson(readFile(report)).object();
        const QJsonArray records = object.value(QStringLiteral("records")).toArray();
        QCOMPARE(records.size(), 2);
        const QString reason = QStringLiteral("stopped by %1").arg(SignalWatcher::signalName(signalNumber));
        for (const QJsonValue &record : records) {
            QCOMPARE(record.toObject().value(QStringLiteral("result")).toString(),
                     QStringLiteral("interrupted"));
            QVERIFY2(record.toObject().value(QStringLiteral("reason")).toString().contains(reason),
                     qPrintable(record.toObject().value(QStringLiteral("reason")).toString()));
        }
        QCOMPARE(a.device(1).storedCount(), 0);
    }
};

QTEST_MAIN(WindowSignalTest)
#include "WindowSignalTest.moc"
