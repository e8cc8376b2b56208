#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "firmware/AesCipher.h"
#include "firmware/EncFileFormat.h"
#include "protocol/CommandCode.h"
#include "sim/SimPlug.h"
#include "station/FlashStation.h"
#include "support/FakePortEnumerator.h"
#include "support/FileContents.h"
#include "support/PatternImage.h"
#include "support/SimFixture.h"
#include "window/StationLinesTable.h"
#include "window/StationRowsModel.h"
#include "window/StationWindow.h"

#include "WindowHarness.h"

// The station window driven as an operator drives it, against simulated controllers on real
// pseudo-terminals: its lines, its options, 开始 and 停止, and the rows and report that follow.
namespace {

constexpr uint32_t kNewApp = 0x02040000; // 2.4.0.0

QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QStringList resultsOf(const QJsonObject &report)
{
    QStringList results;
    for (const QJsonValue &record : report.value(QStringLiteral("records")).toArray())
        results << record.toObject().value(QStringLiteral("result")).toString();
    return results;
}

// The window with its own test double for a port list; the lines answer fast.
struct Station
{
    Station() : window(new FakePortEnumerator)
    {
        window.setLineTiming(300, 1);
        window.show();
    }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    bool runToEnd(int timeoutMs = SimFixture::kDefaultTimeoutMs)
    {
        click(window.startButton());
        return SimFixture::waitUntil([this] { return window.station() != nullptr && !window.isRunning(); },
                                     timeoutMs);
    }
    QString cell(int row, int column) const { return window.rows()->index(row, column).data().toString(); }
    QString lineStatus(int row) const
    {
        return window.lines()->table()->item(row, StationLinesTable::Status)->text();
    }

    StationWindow window;
};

} // namespace

class StationWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Two lines at once, one with a .bin for all and one with its own .enc: each controller stores
    // exactly its line's image, every row ends ok, and the report named beforehand holds them.
    void twoLinesOneEncrypted()
    {
        SimFixture a;
        SimFixture b;
        QVERIFY(a.start({1, 2}) && b.start({3}));
        const QByteArray plain = patternImage(3000, 4);
        const QByteArray secret = patternImage(4500, 8);
        const QString bin = a.tempPath(QStringLiteral("motor.bin"));
        const QString enc = a.tempPath(QStringLiteral("other.enc"));
        QVERIFY(writeFile(bin, plain));
        AesCipher cipher;
        QByteArray encrypted;
        QVERIFY(EncFileFormat::build(cipher, secret, 0, 0, 0, 0, EncFileFormat::kTypeAes128Cbc, &encrypted));
        QVERIFY(writeFile(enc, encrypted));
        const QString report = a.tempPath(QStringLiteral("report.json"));

        Station station;
        station.window.lines()->addLine(a.path(), QStringLiteral("1, 2"));
        station.window.lines()->addLine(b.path(), QStringLiteral("3"), enc);
        station.window.imageEdit()->setText(bin);
        station.window.reportEdit()->setText(report);
        QVERIFY(station.runToEnd());

        QCOMPARE(a.device(1).storedImage(), plain);
        QCOMPARE(a.device(2).storedImage(), plain);
        QCOMPARE(b.device(3).storedImage(), secret);
        QCOMPARE(station.window.rows()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(station.cell(row, StationRowsModel::Result),
                     StationRowsModel::resultText(FlashRecord::Result::Ok));
            QCOMPARE(station.window.rows()
                         ->index(row, StationRowsModel::Progress)
                         .data(StationRowsModel::kPercentRole)
                         .toInt(),
                     100);
        }
        QCOMPARE(station.window.countsLabel()->text(), QStringLiteral("成功 3　已是最新 0　失败 0"));
        const QJsonObject written = readJson(report);
        QCOMPARE(resultsOf(written), QStringList({"ok", "ok", "ok"}));
        QCOMPARE(written.value(QStringLiteral("exitCode")).toInt(), 0);
        QVERIFY(written.value(QStringLiteral("tool")).toString().startsWith(QStringLiteral("zoviz V")));
    }

    // 停止 in the middle of a transfer: the controller being flashed is interrupted at the chunk
    // it reached, the one after it is not tried, and the report says so.
    void stopMidRun()
    {
        SimFixture line;
        QVERIFY(line.start({1, 2}));
        line.simulator().setBaud(19200);
        const QString bin = line.tempPath(QStringLiteral("motor.bin"));
        QVERIFY(writeFile(bin, patternImage(64 * 1024, 2)));
        const QString report = line.tempPath(QStringLiteral("report.json"));

        Station station;
        station.window.lines()->addLine(line.path(), QStringLiteral("1, 2"));
        station.window.imageEdit()->setText(bin);
        station.window.reportEdit()->setText(report);
        station.click(station.window.startButton());
        QVERIFY(SimFixture::waitUntil([&] { return line.device(1).receivedImage().size() > 4096; }));
        QVERIFY(station.window.stopButton()->isEnabled());
        // Nothing changes the lines or the options under a run.
        for (const char *name :
             {"OpenPlan_PushButton", "Image_PushButton", "AddLine_PushButton", "Report_LineEdit"})
            QVERIFY2(!station.window.findChild<QWidget *>(QLatin1String(name))->isEnabled(), name);
        station.click(station.window.stopButton());
        QVERIFY(SimFixture::waitUntil([&] { return !station.window.isRunning(); }));

        QCOMPARE(station.cell(0, StationRowsModel::Result),
                 StationRowsModel::resultText(FlashRecord::Result::Interrupted));
        QCOMPARE(station.cell(1, StationRowsModel::Result),
                 StationRowsModel::resultText(FlashRecord::Result::NotTried));
        QVERIFY(line.device(2).receivedImage().isEmpty());
        const QJsonObject written = readJson(report);
        QCOMPARE(resultsOf(written), QStringList({"interrupted", "not-tried"}));
        QVERIFY(written.value(QStringLiteral("exitCode")).toInt() != 0);
        QVERIFY(station.window.startButton()->isEnabled());

        // 保存报告… after the run writes the same report again.
        const QString saved = line.tempPath(QStringLiteral("saved.json"));
        QVERIFY(station.window.saveReportFile(saved));
        QCOMPARE(resultsOf(readJson(saved)), QStringList({"interrupted", "not-tried"}));
        // It never overwrites an input.
        QVERIFY(!station.window.saveReportFile(bin));
        QCOMPARE(QFileInfo(bin).size(), 64 * 1024);
        QVERIFY(station.window.problemLabel()->text().contains(QStringLiteral("motor.bin")));
    }

    // Hands-free: three controllers arrive one after another, the second already current; each
    // result is announced as it comes, the current one is sent nothing, and the report is kept up
    // to date during the run.
    void handsFreeThreeArrive()
    {
        SimFixture line;
        QVERIFY(line.start({}));
        const QByteArray image = patternImage(2000, 6);
        const QString bin = line.tempPath(QStringLiteral("motor.bin"));
        QVERIFY(writeFile(bin, image));
        const QString report = line.tempPath(QStringLiteral("report.json"));

        Station station;
        station.window.lines()->addLine(line.path(), QStringLiteral("1"));
        station.window.imageEdit()->setText(bin);
        station.window.expectedEdit()->setText(QStringLiteral("2.4.0.0"));
        station.window.handsFreeBox()->setChecked(true);
        station.window.periodBox()->setValue(100);
        station.window.reportEdit()->setText(report);
        QStringList announced;
        QObject::connect(&station.window, &StationWindow::announced, [&](int row) {
            announced << station.cell(row, StationRowsModel::Cpu) + QLatin1Char(' ') +
                             station.cell(row, StationRowsModel::Result);
        });
        station.click(station.window.startButton());
        QVERIFY(station.window.isRunning());

        const auto arrive = [&](uint8_t last, uint32_t app) {
            SimPlug plug;
            plug.id = 1;
            plug.cpuId = std::array<uint8_t, 4>{0xC0, 0xDE, 0x00, last};
            plug.appVersion = app;
            plug.flashedAppVersion = kNewApp;
            plug.bootMs = 0;
            QString error;
            SimDevice *device = line.simulator().plug(plug, &error);
            QVERIFY2(device != nullptr, qPrintable(error));
        };
        const QString ok = StationRowsModel::resultText(FlashRecord::Result::Ok);
        const QString current = StationRowsModel::resultText(FlashRecord::Result::Current);
        arrive(1, 0x02030000);
        QVERIFY(SimFixture::waitUntil([&] { return announced.size() == 1; }));
        // Up to date while the run goes on.
        QVERIFY(SimFixture::waitUntil([&] { return resultsOf(readJson(report)) == QStringList({"ok"}); }));
        QVERIFY(readJson(report).value(QStringLiteral("running")).toBool());
        QVERIFY(line.simulator().pull(1));
        arrive(2, kNewApp);
        QVERIFY(SimFixture::waitUntil([&] { return announced.size() == 2; }));
        QVERIFY(line.simulator().pull(1));
        arrive(3, 0x02030000);
        QVERIFY(SimFixture::waitUntil([&] { return announced.size() == 3; }));
        QCOMPARE(announced,
                 QStringList({"C0-DE-00-01 " + ok, "C0-DE-00-02 " + current, "C0-DE-00-03 " + ok}));
        QCOMPARE(line.simulator().controller({0xC0, 0xDE, 0x00, 0x02})->frameCount(UPGRADE_REQUEST), 0);
        QCOMPARE(line.simulator().controller({0xC0, 0xDE, 0x00, 0x03})->storedImage(), image);
        QCOMPARE(station.window.countsLabel()->text(), QStringLiteral("成功 2　已是最新 1　失败 0"));
        QVERIFY(station.window.announceLabel()->text().contains(QStringLiteral("C0-DE-00-03")));

        station.click(station.window.stopButton());
        QVERIFY(SimFixture::waitUntil([&] { return !station.window.isRunning(); }));
        const QJsonObject written = readJson(report);
        QCOMPARE(resultsOf(written), QStringList({"ok", "current", "ok"}));
        QCOMPARE(written.value(QStringLiteral("running")).toBool(true), false);
    }

    // What cannot run is said where it belongs, and nothing starts.
    void badInputStartsNothing()
    {
        SimFixture line;
        QVERIFY(line.start({1}));
        const QString bin = line.tempPath(QStringLiteral("motor.bin"));
        QVERIFY(writeFile(bin, patternImage(1000, 1)));

        // An image that cannot be read: the form and the line's row name it.
        {
            Station station;
            const QString missing = line.tempPath(QStringLiteral("gone.bin"));
            station.window.lines()->addLine(line.path(), QStringLiteral("1"));
            station.window.imageEdit()->setText(missing);
            station.click(station.window.startButton());
            QVERIFY(station.window.station() == nullptr);
            QVERIFY(station.window.problemLabel()->text().contains(missing));
            QVERIFY(station.lineStatus(0).contains(QStringLiteral("gone.bin")));
        }
        // The same port twice, however it is spelt; IDs that are no IDs; a line without image.
        {
            Station station;
            station.window.lines()->addLine(line.path(), QStringLiteral("1"));
            // The pseudo-terminal's own path is the link's port (a network line has one name).
            const QString again = line.slavePath().isEmpty() ? line.path() : line.slavePath();
            station.window.lines()->addLine(again, QStringLiteral("2"));
            station.window.lines()->addLine(line.tempPath(QStringLiteral("x")), QStringLiteral("1, 300"));
            station.window.lines()->addLine(line.tempPath(QStringLiteral("y")), QStringLiteral("4"));
            station.window.lines()->table()->item(3, StationLinesTable::Image)->setText(QString());
            station.click(station.window.startButton());
            QVERIFY(station.window.station() == nullptr);
            QVERIFY(!station.window.problemLabel()->text().isEmpty());
            // No image for all yet: only the line checks before it say something else.
            QVERIFY(station.lineStatus(0).contains(QStringLiteral("固件")));
            station.window.imageEdit()->setText(bin);
            station.click(station.window.startButton());
            QVERIFY(station.window.station() == nullptr);
            QCOMPARE(station.lineStatus(0), QString());
            QVERIFY(station.lineStatus(1).contains(QStringLiteral("第 1 行")));
            QVERIFY(station.lineStatus(2).contains(QStringLiteral("300")));
            QCOMPARE(line.device(1).frameCount(UPGRADE_REQUEST), 0);
        }
        // A port that cannot be opened fails its own line; the other line flashes.
        {
            Station station;
            const QString nowhere = line.tempPath(QStringLiteral("no-such-port"));
            station.window.lines()->addLine(nowhere, QStringLiteral("1"));
            station.window.lines()->addLine(line.path(), QStringLiteral("1"));
            station.window.imageEdit()->setText(bin);
            QVERIFY(station.runToEnd());
            QVERIFY(station.lineStatus(0).startsWith(QStringLiteral("端口打不开")));
            QCOMPARE(station.cell(0, StationRowsModel::Result),
                     StationRowsModel::resultText(FlashRecord::Result::PortError));
            QCOMPARE(station.cell(1, StationRowsModel::Result),
                     StationRowsModel::resultText(FlashRecord::Result::Ok));
        }
        // A plan with errors leaves the lines as they were.
        {
            Station station;
            station.window.lines()->addLine(line.path(), QStringLiteral("1"));
            const QString plan = line.tempPath(QStringLiteral("plan.csv"));
            QVERIFY(writeFile(plan, "port,id,image\n" + line.path().toUtf8() +
                                        ",1,motor.bin\nttyUSB1,999,motor.bin\n"));
            QVERIFY(!station.window.openPlanFile(plan));
            QVERIFY(station.window.problemLabel()->text().contains(QStringLiteral("line 3")));
            QCOMPARE(station.window.lines()->lineCount(), 1);
            QCOMPARE(station.window.lines()->port(0), line.path());
        }
    }

    // A plan saved from the form opens back into the same lines, in either format.
    void planSavedOpensBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("CSV") << QStringLiteral("plan.csv");
        QTest::newRow("JSON") << QStringLiteral("plan.json");
    }
    void planSavedOpensBack()
    {
        QFETCH(QString, name);
        QTemporaryDir folder;
        const QString bin = folder.filePath(QStringLiteral("motor.bin"));
        const QString own = folder.filePath(QStringLiteral("own, \"quoted\".enc"));
        Station first;
        first.window.lines()->addLine(QStringLiteral("ttyUSB0"), QStringLiteral("1, 2, 5-6"));
        first.window.lines()->addLine(QStringLiteral("tcp://bench-7:4001"), QStringLiteral("3"), own);
        first.window.imageEdit()->setText(bin);
        const QString plan = folder.filePath(name);
        QVERIFY(first.window.savePlanFile(plan));

        Station second;
        QVERIFY(second.window.openPlanFile(plan));
        QCOMPARE(second.window.lines()->lineCount(), 2);
        QCOMPARE(second.window.lines()->port(0), QStringLiteral("ttyUSB0"));
        QCOMPARE(second.window.lines()->table()->item(0, StationLinesTable::Ids)->text(),
                 QStringLiteral("1, 2, 5, 6"));
        QCOMPARE(second.window.lines()->port(1), QStringLiteral("tcp://bench-7:4001"));
        std::vector<FlashJob> jobs;
        QString problem;
        QVERIFY2(second.window.lines()->jobs(second.window.imageEdit()->text(), &jobs, &problem),
                 qPrintable(problem));
        QCOMPARE(jobs.size(), std::size_t(5));
        QCOMPARE(jobs[0].imagePath, bin);
        QCOMPARE(jobs[4].imagePath, own);
    }

    // The main window's form and the station window on one port: whichever asks second is
    // refused, told who holds it, and sends nothing.
    void oneOwnerPerPort()
    {
        WindowHarness main({1});
        QVERIFY(main.started);
        const QString bin = main.sim.tempPath(QStringLiteral("motor.bin"));
        QVERIFY(writeFile(bin, patternImage(2000, 7)));

        // The form first: the station's line is refused.
        QVERIFY(main.open());
        {
            Station station;
            station.window.lines()->addLine(main.sim.path(), QStringLiteral("1"));
            station.window.imageEdit()->setText(bin);
            QVERIFY(station.runToEnd());
            QVERIFY2(station.lineStatus(0).contains(QStringLiteral("主窗口")),
                     qPrintable(station.lineStatus(0)));
            QCOMPARE(station.cell(0, StationRowsModel::Result),
                     StationRowsModel::resultText(FlashRecord::Result::PortError));
            QCOMPARE(main.sim.device(1).frameCount(UPGRADE_REQUEST), 0);
            QCOMPARE(main.sim.device(1).frameCount(VERSION_CHECK), 0);
        }
        main.click(main.ui().SerialCtrol_pushButton); // Close
        QVERIFY(!main.manager()->isOpen());

        // The station first (hands-free, it keeps its port): the form is refused.
        Station station;
        station.window.lines()->addLine(main.sim.path(), QStringLiteral("1"));
        station.window.imageEdit()->setText(bin);
        station.window.handsFreeBox()->setChecked(true);
        station.click(station.window.startButton());
        QVERIFY(SimFixture::waitUntil([&] { return main.sim.device(1).frameCount(VERSION_CHECK) > 0; }));
        QVERIFY(!main.open());
        QVERIFY2(main.lines().join(QLatin1Char('\n')).contains(QStringLiteral("批量升级窗口")),
                 qPrintable(main.lines().join(QLatin1Char('\n'))));
        QVERIFY(!main.manager()->isOpen());
        station.click(station.window.stopButton());
        QVERIFY(SimFixture::waitUntil([&] { return !station.window.isRunning(); }));
        // Once the station has ended, the form opens it.
        QVERIFY2(main.open(), qPrintable(main.lines().join(QLatin1Char('\n'))));
    }

    // Closing during a run asks: keep running goes on; stop and close ends the run, writes the
    // report and closes.
    void closingDuringARunAsks()
    {
        SimFixture line;
        QVERIFY(line.start({1}));
        line.simulator().setBaud(19200);
        const QString bin = line.tempPath(QStringLiteral("motor.bin"));
        QVERIFY(writeFile(bin, patternImage(64 * 1024, 3)));
        const QString report = line.tempPath(QStringLiteral("report.json"));
        Station station;
        station.window.lines()->addLine(line.path(), QStringLiteral("1"));
        station.window.imageEdit()->setText(bin);
        station.window.reportEdit()->setText(report);
        station.click(station.window.startButton());
        QVERIFY(SimFixture::waitUntil([&] { return line.device(1).receivedImage().size() > 1024; }));

        const auto answer = [](const char *button) {
            QTimer::singleShot(50, [button] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                if (box != nullptr)
                    box->findChild<QPushButton *>(QLatin1String(button))->click();
            });
        };
        answer("KeepRunning_PushButton");
        QVERIFY(!station.window.close());
        QVERIFY(station.window.isRunning());
        QVERIFY(station.window.isVisible());
        answer("StopAndClose_PushButton");
        station.window.close();
        QVERIFY(SimFixture::waitUntil([&] { return !station.window.isVisible(); }));
        QVERIFY(!station.window.isRunning());
        QCOMPARE(resultsOf(readJson(report)), QStringList({"interrupted"}));
    }
};

QTEST_MAIN(StationWindowTest)
#include "StationWindowTest.moc"
