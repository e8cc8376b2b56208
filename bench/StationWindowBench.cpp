// Benchmark 11: the station window driving eight lines at once. The real StationWindow in this
// process, offscreen and shown (its rows view tall enough that every row is in view, so the model
// and the progress bars are drawn), its lines filled through its form (a port and "1, 2" on each,
// one image for all, a report file) and 开始 clicked; each line is a zoviz-sim process of its own
// at 19200 baud with two controllers, and each controller takes a 64 KiB image. In the same
// repetition zoviz-cli upgrade, the program itself, flashes the same eight lines (fresh
// simulators) with the same image and controllers; the order of the two alternates between
// repetitions, so that neither always runs on a busier machine.
//
//   cpu_percent          this process's CPU time (user + system, getrusage; the simulators are
//                        other processes) from the click to the run's end / the wall time, in %
//                        of one core
//   rss_*_kib            VmRSS of this process, sampled every 100 ms: before the click, at 10 s
//                        (every line transferring), the least and the most of the run, at its end;
//                        rss_growth_kib = end - 10 s
//   efficiency_window    per line: its own time (every byte of its two upgrades at 10 bits, as
//   efficiency_cli       cleanUpgradeBytes counts them) / the seconds its two records took, from
//                        the run's report; the mean of the eight lines (and the worst, *_worst)
//   efficiency_gap_pp    (efficiency_cli - efficiency_window) in percentage points: what the window
//                        costs the lines
//   wall_s_*             the whole run: click to the end / program start to its exit
//   view_paints_per_s    paints of the rows view; progress_per_s the station's progress signals
//                        (one a chunk and line), rows_changed_per_s the model's dataChanged

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "PaintCounter.h"
#include "ProcessCpu.h"
#include "ToolRun.h"
#include "UpgradeBytes.h"
#include "UpgradeOutcome.h"
#include "link/PortClaim.h"
#include "measure/ProcessMemory.h"
#include "sim/SimProcess.h"
#include "station/FlashStation.h"
#include "window/StationLinesTable.h"
#include "window/StationRowsModel.h"
#include "window/StationWindow.h"

namespace {

constexpr int kLines = 8;
constexpr int kBaud = 19200;
constexpr int kImageBytes = 64 * 1024;
constexpr double kBitsPerByte = 10.0;
constexpr int kSampleMs = 100;
constexpr int kSettledMs = 10000;
const std::vector<int> kIds = {1, 2};

QString idsText(const QString &separator)
{
    QStringList ids;
    for (const int id : kIds)
        ids << QString::number(id);
    return ids.join(separator);
}

// One zoviz-sim process per line, each storing what it accepts in a folder of its own.
struct SimLines
{
    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList ports;
    QStringList stores;
    QString problem;

    bool start(const QString &folder)
    {
        for (int line = 0; line < kLines; ++line) {
            const QString store = QDir(folder).filePath(QStringLiteral("line%1").arg(line));
            QDir(store).removeRecursively();
            QDir().mkpath(store);
            auto sim = std::make_unique<SimProcess>();
            if (!sim->start({QStringLiteral("--baud"), QString::number(kBaud), QStringLiteral("--devices"),
                             idsText(QStringLiteral(",")), QStringLiteral("--store"), store})) {
                problem = sim->errorString();
                return false;
            }
            ports << sim->path();
            stores << store;
            sims.push_back(std::move(sim));
        }
        return true;
    }

    // Every controller of every line stored exactly image.
    bool storedExactly(const QByteArray &image)
    {
        for (const QString &store : stores) {
            for (const int id : kIds) {
                const QString path = QDir(store).filePath(QStringLiteral("%1.bin").arg(id));
                if (!::storedExactly(path, image)) {
                    problem = QStringLiteral("%1 does not hold the exact image").arg(path);
                    return false;
                }
            }
        }
        return true;
    }
};

// What a run's report says of its lines' transfers: each line's own time (every byte of its
// upgrades at 10 bits, no resends) against the seconds its records took.
struct LineEfficiency
{
    double mean = 0.0;
    double worst = 0.0;
    int resends = 0;
    QString problem;

    static LineEfficiency of(const QString &reportPath)
    {
        LineEfficiency figures;
        struct Line
        {
            double own = 0.0;
            double measured = 0.0;
            int records = 0;
        };
        std::map<QString, Line> lines;
        for (const QJsonValue &value : reportRecords(reportPath)) {
            const QJsonObject record = value.toObject();
            if (!record.value(QStringLiteral("ok")).toBool()) {
                figures.problem = QStringLiteral("%1 ID %2: %3")
                                      .arg(record.value(QStringLiteral("port")).toString())
                                      .arg(record.value(QStringLiteral("id")).toInt())
                                      .arg(record.value(QStringLiteral("reason")).toString());
                return figures;
            }
            Line &line = lines[record.value(QStringLiteral("port")).toString()];
            const auto chunks = static_cast<quint32>(record.value(QStringLiteral("chunks")).toInteger());
            line.own += static_cast<double>(cleanUpgradeBytes(chunks).total()) * kBitsPerByte / kBaud;
            line.measured += record.value(QStringLiteral("seconds")).toDouble();
            ++line.records;
            figures.resends += record.value(QStringLiteral("resends")).toInt();
        }
        if (lines.size() != static_cast<std::size_t>(kLines)) {
            figures.problem =
                QStringLiteral("%1 reports %2 lines, not %3").arg(reportPath).arg(lines.size()).arg(kLines);
            return figures;
        }
        figures.worst = 1.0;
        for (const auto &[port, line] : lines) {
            if (line.records != static_cast<int>(kIds.size()) || line.measured <= 0.0) {
                figures.problem = QStringLiteral("%1 has %2 records").arg(port).arg(line.records);
                return figures;
            }
            const double efficiency = line.own / line.measured;
            figures.mean += efficiency / kLines;
            figures.worst = std::min(figures.worst, efficiency);
        }
        return figures;
    }
};

// The window's run, and what it cost this process.
struct WindowRun
{
    double wallSeconds = 0.0;
    double cpuPercent = 0.0;
    double rssStart = 0.0;
    double rssSettled = 0.0;
    double rssMin = 0.0;
    double rssMax = 0.0;
    double rssEnd = 0.0;
    double rowsVisible = 0.0;
    double viewPaints = 0.0;
    double progressSignals = 0.0;
    double rowsChanged = 0.0;
    QString problem;
};

WindowRun runWindow(const QStringList &ports, const QString &imagePath, const QString &reportPath)
{
    WindowRun run;
    StationWindow window;
    // Every row of the run in view: the worst case for drawing.
    window.resize(1000, 1400);
    window.show();
    for (const QString &port : ports)
        window.lines()->addLine(port, idsText(QStringLiteral(", ")));
    window.imageEdit()->setText(imagePath);
    window.reportEdit()->setText(reportPath);
    PaintCounter paints;
    window.rowsView()->viewport()->installEventFilter(&paints);
    qint64 rowsChanged = 0;
    QObject::connect(window.rows(), &QAbstractItemModel::dataChanged, &window,
                     [&rowsChanged] { ++rowsChanged; });
    // The freshly shown window laid out and painted before the clock starts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    std::vector<qint64> samples;
    samples.reserve(4096);
    QEventLoop loop;
    QObject::connect(&window, &StationWindow::runningChanged, &loop, [&loop](bool running) {
        if (!running)
            loop.quit();
    });
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, &loop,
                     [&samples] { samples.push_back(ProcessMemory::residentKib()); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);

    run.rssStart = static_cast<double>(ProcessMemory::residentKib());
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = processCpuSeconds();
    window.startButton()->click();
    if (!window.isRunning()) {
        run.problem = QStringLiteral("the station did not start: %1").arg(window.problemLabel()->text());
        return run;
    }
    qint64 progressSignals = 0;
    QObject::connect(window.station(), &FlashStation::progress, &loop,
                     [&progressSignals] { ++progressSignals; });
    sampler.start(kSampleMs);
    guard.start(300000);
    loop.exec();
    const double cpuEnd = processCpuSeconds();
    run.wallSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    run.rssEnd = static_cast<double>(ProcessMemory::residentKib());
    if (window.isRunning()) {
        run.problem = QStringLiteral("the run did not end within 300 s");
        window.finish(QStringLiteral("the benchmark gave up"));
        return run;
    }
    samples.push_back(static_cast<qint64>(run.rssEnd));
    run.cpuPercent = (cpuEnd - cpuStart) / run.wallSeconds * 100.0;
    const auto settled = static_cast<std::size_t>(kSettledMs / kSampleMs);
    run.rssSettled = static_cast<double>(samples[std::min(settled, samples.size() - 1)]);
    run.rssMin = static_cast<double>(*std::min_element(samples.begin(), samples.end()));
    run.rssMax = static_cast<double>(*std::max_element(samples.begin(), samples.end()));
    QTableView *view = window.rowsView();
    run.rowsVisible = 0;
    for (int row = 0; row < window.rows()->rowCount(); ++row) {
        if (view->rowViewportPosition(row) >= 0 &&
            view->rowViewportPosition(row) + view->rowHeight(row) <= view->viewport()->height())
            ++run.rowsVisible;
    }
    run.viewPaints = static_cast<double>(paints.paints);
    run.progressSignals = static_cast<double>(progressSignals);
    run.rowsChanged = static_cast<double>(rowsChanged);
    return run;
}

// Flashes every controller of kLines fresh simulators (stores in folder) with flash(ports,
// report path), checks that each stored exactly image, and reads the report's efficiencies into
// *figures. Empty, or what went wrong.
QString flashLines(const QString &folder, const QByteArray &image, LineEfficiency *figures,
                   const std::function<QString(const QStringList &, const QString &)> &flash)
{
    SimLines sims;
    if (!sims.start(folder))
        return sims.problem;
    const QString report = folder + QStringLiteral("-report.json");
    QFile::remove(report);
    const QString problem = flash(sims.ports, report);
    if (!problem.isEmpty())
        return problem;
    if (!sims.storedExactly(image))
        return sims.problem;
    *figures = LineEfficiency::of(report);
    return figures->problem;
}

void BM_StationWindow(benchmark::State &state)
{
    QTemporaryDir dir;
    // The window's lines and the program's claim their ports here, not beside other programs'.
    qputenv(PortClaim::kFolderVariable, dir.filePath(QStringLiteral("claims")).toLocal8Bit());
    QDir().mkpath(dir.filePath(QStringLiteral("claims")));
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    const QByteArray image = writeBenchImage(imagePath, kImageBytes, 0x7f4a7c15u);
    if (image.isEmpty()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    // Odd repetitions run the program first.
    static int repetition = 0;
    const bool cliFirst = (repetition++ % 2) == 1;

    for (auto _ : state) {
        WindowRun window;
        LineEfficiency windowLines;
        ToolRun cli;
        LineEfficiency cliLines;
        const auto runTheWindow = [&] {
            return flashLines(dir.filePath(QStringLiteral("window")), image, &windowLines,
                              [&](const QStringList &ports, const QString &report) {
                                  window = runWindow(ports, imagePath, report);
                                  return window.problem;
                              });
        };
        const auto runTheProgram = [&] {
            return flashLines(dir.filePath(QStringLiteral("cli")), image, &cliLines,
                              [&](const QStringList &ports, const QString &report) {
                                  QStringList arguments = {QStringLiteral("upgrade"), QStringLiteral("--id"),
                                                           idsText(QStringLiteral(","))};
                                  for (const QString &port : ports)
                                      arguments << QStringLiteral("--port") << port;
                                  arguments << imagePath << QStringLiteral("--report") << report;
                                  cli = ToolRun::run(QStringLiteral(ZOVIZ_CLI_PATH), arguments,
                                                     dir.filePath(QStringLiteral("cli.out")));
                                  return cli.ok ? QString() : cli.problem;
                              });
        };
        const QString first = cliFirst ? runTheProgram() : runTheWindow();
        const QString second = first.isEmpty() ? (cliFirst ? runTheWindow() : runTheProgram()) : QString();
        if (!first.isEmpty() || !second.isEmpty()) {
            state.SkipWithError((first + second).toStdString().c_str());
            break;
        }
        state.SetIterationTime(window.wallSeconds);
        state.counters["cli_first"] = cliFirst ? 1 : 0;
        state.counters["cpu_percent"] = window.cpuPercent;
        state.counters["rss_start_kib"] = window.rssStart;
        state.counters["rss_10s_kib"] = window.rssSettled;
        state.counters["rss_min_kib"] = window.rssMin;
        state.counters["rss_max_kib"] = window.rssMax;
        state.counters["rss_end_kib"] = window.rssEnd;
        state.counters["rss_growth_kib"] = window.rssEnd - window.rssSettled;
        state.counters["efficiency_window"] = windowLines.mean;
        state.counters["efficiency_window_worst"] = windowLines.worst;
        state.counters["efficiency_cli"] = cliLines.mean;
        state.counters["efficiency_cli_worst"] = cliLines.worst;
        state.counters["efficiency_gap_pp"] = (cliLines.mean - windowLines.mean) * 100.0;
        state.counters["resends_window"] = windowLines.resends;
        state.counters["resends_cli"] = cliLines.resends;
        state.counters["wall_s_window"] = window.wallSeconds;
        state.counters["wall_s_cli"] = cli.wallSeconds;
        state.counters["cli_cpu_percent"] = cli.cpuSeconds / cli.wallSeconds * 100.0;
        state.counters["rows_visible"] = window.rowsVisible;
        state.counters["view_paints_per_s"] = window.viewPaints / window.wallSeconds;
        state.counters["progress_per_s"] = window.progressSignals / window.wallSeconds;
        state.counters["rows_changed_per_s"] = window.rowsChanged / window.wallSeconds;
    }
    qunsetenv(PortClaim::kFolderVariable);
}
BENCHMARK(BM_StationWindow)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

} // namespace
