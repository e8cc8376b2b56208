/*
 * End-to-end tests of the live-data window, which is opened from the debug tools menu of an
 * offscreen main window that talks to a simulated controller over a pseudo-terminal. Each test
 * builds a WindowHarness, opens the port and the live window, and drives start, pause and stop
 * through its buttons or methods. It then checks the charted points against RunDataModel, and also
 * the counters, the status lines, the saved CSV and the saved picture. Samples arrive
 * asynchronously, so the tests wait on the exchange's sample or miss counts and call redraw()
 * before reading what the charts show.
 */
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>

#include "WindowHarness.h"
#include "operations/RunDataCsv.h"
#include "protocol/CommandCode.h"
#include "sim/RunDataModel.h"
#include "support/PatternImage.h"
#include "window/LiveDataWindow.h"

// The live-data window end to end: the real window offscreen, a real pseudo-terminal and a
// simulated controller whose run data follows its documented model.
class LiveDataTest : public QObject
{
    Q_OBJECT

private:
    using Plot = LiveDataWindow::Plot;

    // Looked up by object name; the result is null when the tools menu is not built, as the
    // non-debug harness shows.
    static QAction *liveDataAction(WindowHarness &h)
    {
        return h.window->findChild<QAction *>("actionLiveData");
    }

    // Opens the port and the live-data window from the menu.
    static LiveDataWindow *openLiveData(WindowHarness &h)
    {
        // Returns null both when the port will not open and when the action is absent, so one
        // QVERIFY in each caller covers both failures.
        if (!h.open())
            return nullptr;
        QAction *action = liveDataAction(h);
        if (action == nullptr)
            return nullptr;
        action->trigger();
        return h.window->liveDataWindow();
    }
    static QPushButton *button(LiveDataWindow *live, const char *name)
    {
        return live->findChild<QPushButton *>(name);
    }
    static void chooseSpeed(WindowHarness &h, int value)
    {
        // The speed radio button is clicked first so that the spin box value is taken as a speed
        // set-point.
        h.click(h.ui().Speed_radioButton);
        h.ui().Speed_spinBox->setValue(value);
    }
    // The set-point the window should send in speed mode, used to compute the model's expected run
    // data.
    static SetPoint speed(uint16_t value) { return SetPoint::forLoop(true, value); }
    // Only the y values are kept, so curves can be compared with model values whatever the sample
    // times.
    static QList<double> values(const QList<QPointF> &points)
    {
        QList<double> ys;
        for (const QPointF &point : points)
            ys << point.y();
        return ys;
    }
    // The run saved as CSV at path, read back: its rows under the header, or none with the reason.
    static QStringList savedCsvRows(LiveDataWindow *live, const QString &path, QString *error)
    {
        // saveCsv fills error itself; the later steps fill it for an unreadable file or a missing
        // header. Any failure returns an empty list, so callers check error, since a run with no
        // samples also yields no rows.
        if (!live->saveCsv(path, error))
            return {};
        QFile csv(path);
        if (!csv.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = csv.errorString();
            return {};
        }
        // SkipEmptyParts drops the empty piece after the final newline.
        QStringList rows = QString::fromUtf8(csv.readAll()).split('\n', Qt::SkipEmptyParts);
        // takeFirst removes the header, so row i lines up with shown point i.
        if (rows.isEmpty() || rows.takeFirst() != QString::fromLatin1(RunDataCsv::header())) {
            *error = QStringLiteral("no header in %1").arg(path);
            return {};
        }
        return rows;
    }
    static bool waitForSamples(LiveDataWindow *live, qint64 count)
    {
        // count is read inside the wait, so a caller passing sampleCount() + 3 fixes its target
        // once, at call time.
        return SimFixture::waitUntil([&] { return live->exchange().sampleCount() >= count; });
    }

private slots:
    void theToolsMenuIsThereOnlyInDebugMode()
    {
        // The second argument selects debug mode; without it the menu bar stays empty.
        WindowHarness plain({1}, false);
        QVERIFY(plain.ui().menuBar->actions().isEmpty());
        QCOMPARE(liveDataAction(plain), nullptr);

        WindowHarness debug({1}, true);
        const QList<QAction *> menus = debug.ui().menuBar->actions();
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.first()->text(), QStringLiteral("工具"));
        QStringList entries;
        for (const QAction *action : menus.first()->menu()->actions()) {
            // Separators are skipped so that only the entry texts are compared.
            if (!action->isSeparator())
                entries << action->text();
        }
        QCOMPARE(entries, (QStringList{"实时数据…", "批量升级…", "保存参数…", "载入参数…"}));
    }

    void theChartsHoldTheModelsValuesAndFollowTheSetPoint()
    {
        WindowHarness h({1});
        QVERIFY(h.started);
        chooseSpeed(h, 1000);
        LiveDataWindow *live = openLiveData(h);
        QVERIFY(live != nullptr);
        QVERIFY(live->isVisible());
        // The sampling period defaults to 50 ms.
        QCOMPARE(live->periodBox()->value(), 50);
        h.click(button(live, "Start_PushButton"));
        QVERIFY(live->isRunning());
        // The main window's manual data exchange is disabled while the live view polls.
        QVERIFY(!h.ui().Exchange_PushButton->isEnabled());
        QVERIFY(waitForSamples(live, 8));
        live->redraw();

        // The set-point stays constant here, so every plot is expected to be flat at the model's
        // value for controller 1.
        const RunData first = RunDataModel::runDataFor(1, speed(1000));
        QVERIFY(live->shownPoints(Plot::Rollspeed).size() >= 8);
        for (int plot = 0; plot < LiveDataWindow::PlotCount; ++plot) {
            const QList<double> ys = values(live->shownPoints(static_cast<Plot>(plot)));
            QCOMPARE(ys, QList<double>(ys.size(), LiveDataWindow::plotValue(static_cast<Plot>(plot), first)));
        }
        QCOMPARE(live->findChild<QLabel *>("Value_rollspeed")->text(), QStringLiteral("1000"));

        // A new set-point in the main window goes out while running and moves the curves.
        h.ui().Speed_spinBox->setValue(2003);
        // A stored sample reporting 2003 proves that the new set-point reached the controller
        // while polling went on.
        QVERIFY(SimFixture::waitUntil([&] { return live->store().latest().data.rollspeed == 2003; }));
        // Three more samples make sure the last shown points come from the new set-point, while
        // the first still shows 1000.
        QVERIFY(waitForSamples(live, live->exchange().sampleCount() + 3));
        live->redraw();
        const RunData second = RunDataModel::runDataFor(1, speed(2003));
        QCOMPARE(values(live->shownPoints(Plot::Rollspeed)).first(), 1000.0);
        QCOMPARE(values(live->shownPoints(Plot::Rollspeed)).last(), 2003.0);
        QCOMPARE(values(live->shownPoints(Plot::Temperature)).last(), double(second.temperature)); // 35 + 3
        QCOMPARE(values(live->shownPoints(Plot::Ecurrent)).last(), double(second.ecurrent));

        // Stop: nothing more goes out.
        h.click(button(live, "Stop_PushButton"));
        QVERIFY(!live->isRunning());
        QCOMPARE(live->statusLine(), QStringLiteral("已停止。"));
        QVERIFY(h.ui().Exchange_PushButton->isEnabled());
        // The 100 ms wait lets a reply already on its way land. After that, the request count must
        // stay fixed for 300 ms and equal the frames the device received.
        QTest::qWait(100); // the answer to the last request, if one was on its way
        const int sent = h.sim.device(1).frameCount(DATA_EXCHANGE);
        QTest::qWait(300);
        QCOMPARE(h.sim.device(1).frameCount(DATA_EXCHANGE), sent);
        QCOMPARE(qint64(sent), live->exchange().requestCount());
        // The answers were the live view's, not lines of the message list.
        for (const QString &line : h.lines())
            QVERIFY2(!line.startsWith("data_exchange"), qPrintable(line));

        // The saved CSV holds what the charts show, point for point.
        live->redraw();
        QString error;
        const QStringList rows = savedCsvRows(live, h.sim.tempPath("live.csv"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QList<QPointF> speeds = live->shownPoints(Plot::Rollspeed);
        const QList<QPointF> voltages = live->shownPoints(Plot::Valtage);
        QCOMPARE(rows.size(), speeds.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList fields = rows.at(i).split(',');
            // Each row has 13 fields: field 1 is elapsed milliseconds, compared with the chart's x
            // in seconds, and field 2 names the loop mode.
            QCOMPARE(fields.size(), 13);
            QCOMPARE(fields.at(1).toLongLong() / 1000.0, speeds.at(i).x());
            QCOMPARE(fields.at(9).toDouble(), speeds.at(i).y());   // rollspeed
            QCOMPARE(fields.at(6).toDouble(), voltages.at(i).y()); // valtage
            QCOMPARE(fields.at(2), QStringLiteral("speed"));
        }

        const QString picturePath = h.sim.tempPath("live.png");
        QVERIFY2(live->savePicture(picturePath, &error), qPrintable(error));
        const QImage picture(picturePath);
        QVERIFY(!picture.isNull());
        // The picture is expected to have at least 600 pixel columns.
        QVERIFY(picture.width() >= 600);
    }

    void pauseFreezesTheChartsWhileSamplesKeepComing()
    {
        WindowHarness h({1});
        LiveDataWindow *live = openLiveData(h);
        QVERIFY(live != nullptr);
        // A 20 ms period makes samples come faster during the pause.
        live->periodBox()->setValue(20);
        QVERIFY(live->start());
        QVERIFY(waitForSamples(live, 3));
        live->redraw();
        h.click(button(live, "Pause_PushButton"));
        QVERIFY(live->isPaused());
        // The snapshot taken at pause must survive a redraw after five more samples. Resuming then
        // shows the samples that came in meanwhile, so more points appear.
        const QList<QPointF> frozen = live->shownPoints(Plot::Rollspeed);
        const qint64 before = live->exchange().sampleCount();
        QVERIFY(waitForSamples(live, before + 5));
        live->redraw();
        QCOMPARE(live->shownPoints(Plot::Rollspeed), frozen);
        h.click(button(live, "Pause_PushButton"));
        QVERIFY(!live->isPaused());
        QVERIFY(live->shownPoints(Plot::Rollspeed).size() > frozen.size());
        live->stop();
    }

    void theCsvKeepsEverySampleWhileTheChartsShowFewer()
    {
        WindowHarness h({1});
        // The port stays closed here; samples are injected by emitting sampled() directly, so no
        // serial traffic is involved.
        h.window->On_LiveData_Action();
        LiveDataWindow *live = h.window->liveDataWindow();
        QVERIFY(live != nullptr);
        // 30 s of samples 10 ms apart, more than the charts have pixel columns, one far off.
        constexpr int kCount = 3001;
        constexpr int kSpike = 1234;
        for (int i = 0; i < kCount; ++i) {
            RunSample sample;
            sample.elapsedMs = i * 10;
            sample.setPoint = speed(1000);
            // The ordinary values spread over 1000 to 1040, since (i * 7919) % 41 runs from 0 to
            // 40. Sample 1234 jumps to 5000, which puts the spike at x = 12.34 s.
            sample.data.rollspeed = static_cast<int16_t>(i == kSpike ? 5000 : 1000 + (i * 7919) % 41);
            emit live->exchange().sampled(sample);
        }
        live->redraw();
        const QList<QPointF> shown = live->shownPoints(Plot::Rollspeed);
        // The chart thins 3001 samples to fewer than half of them but must keep the outlying
        // spike.
        QVERIFY2(shown.size() < kCount / 2, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.contains(QPointF(kSpike * 10 / 1000.0, 5000)));

        QString error;
        const QStringList rows = savedCsvRows(live, h.sim.tempPath("every.csv"), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Unlike the chart, the CSV holds every injected sample, in order, with its exact time and
        // value.
        QCOMPARE(rows.size(), kCount);
        for (int i = 0; i < kCount; ++i) {
            const QStringList fields = rows.at(i).split(',');
            QCOMPARE(fields.at(1).toLongLong(), qint64(i) * 10);
            QCOMPARE(fields.at(9).toInt(), i == kSpike ? 5000 : 1000 + (i * 7919) % 41);
        }
    }

    void aSilentControllerCountsMissesAndStopStillWorks()
    {
        WindowHarness h({1});
        // A silent controller never answers, so each request should be counted as a miss.
        h.sim.device(1).silent = true;
        LiveDataWindow *live = openLiveData(h);
        QVERIFY(live != nullptr);
        QVERIFY(live->start());
        QVERIFY(SimFixture::waitUntil([&] { return live->exchange().missCount() >= 3; }));
        live->redraw();
        // The counter label must show the current miss count.
        QVERIFY2(live->findChild<QLabel *>("Counters_Label")
                     ->text()
                     .contains(QStringLiteral("丢失：%1").arg(live->exchange().missCount())),
                 qPrintable(live->findChild<QLabel *>("Counters_Label")->text()));
        // Without any answers, nothing is plotted.
        QCOMPARE(live->shownPoints(Plot::Rollspeed).size(), 0);
        h.click(button(live, "Stop_PushButton"));
        QVERIFY(!live->isRunning());
        QCOMPARE(live->statusLine(), QStringLiteral("已停止。"));
    }

    void theLinkGoingAwayStopsTheViewWithItsLine_data()
    {
        // The two rows cover the link being lost by unplugging and being closed by the operator;
        // each has its own status line.
        QTest::addColumn<bool>("unplug");
        QTest::addColumn<QString>("line");
        QTest::newRow("lost") << true << QStringLiteral("串口已断开，实时数据已停止。");
        QTest::newRow("closed") << false << QStringLiteral("串口已关闭，实时数据已停止。");
    }
    void theLinkGoingAwayStopsTheViewWithItsLine()
    {
        QFETCH(bool, unplug);
        QFETCH(QString, line);
        WindowHarness h({1});
        LiveDataWindow *live = openLiveData(h);
        QVERIFY(live != nullptr);
        QVERIFY(live->start());
        QVERIFY(waitForSamples(live, 2));
        if (unplug)
            h.sim.simulator().unplug(60000);
        else
            h.click(h.ui().SerialCtrol_pushButton);
        QVERIFY(SimFixture::waitUntil([&] { return !live->isRunning(); }));
        QCOMPARE(live->statusLine(), line);
        // The same line appears in the live window's status and as the main window's last message.
        QCOMPARE(h.lastLine(), line);
        QVERIFY(h.ui().Exchange_PushButton->isEnabled());
        // The samples stay to be looked at and saved.
        QVERIFY(live->store().size() >= 2);
    }

    void itStartsOnlyOnAnOpenPortAndGivesWayToAnUpgrade()
    {
        WindowHarness h({1});
        h.window->On_LiveData_Action();
        LiveDataWindow *live = h.window->liveDataWindow();
        QVERIFY(live != nullptr);
        // Start is refused while the port is closed, and a status line explains why.
        h.click(button(live, "Start_PushButton"));
        QVERIFY(!live->isRunning());
        QCOMPARE(live->statusLine(), QStringLiteral("串口未打开：请先在主窗口打开串口。"));

        QVERIFY(h.open());
        QVERIFY(live->start());
        QVERIFY(waitForSamples(live, 2));
        const QString image = h.sim.tempPath("image.bin");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(patternImage(1000));
        file.close();
        h.ui().FilePath_LineEdit->setText(image);
        // Starting an upgrade stops the live view, and further starts are refused until the
        // upgrade ends.
        h.click(h.ui().Update_PushButton);
        QVERIFY(h.window->isUpgrading());
        QVERIFY(!live->isRunning());
        QCOMPARE(live->statusLine(), QStringLiteral("升级开始，实时数据已停止。"));
        QVERIFY(!live->start());
        QCOMPARE(live->statusLine(), QStringLiteral("升级进行中：升级结束后再开始。"));
        QVERIFY(SimFixture::waitUntil([&] { return !h.window->isUpgrading(); }));
        // The polling that ran before the upgrade does not disturb the transfer, and the device
        // receives the image exactly.
        QCOMPARE(h.sim.device(1).receivedImage(), patternImage(1000));
    }
};

QTEST_MAIN(LiveDataTest)
#include "LiveDataTest.moc"
