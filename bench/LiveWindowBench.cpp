// Benchmark 9: the window while it plots live data at the highest rate the line carries. The
// real window in debug mode, offscreen, its port opened from its form on zoviz-sim --baud 19200
// (another process, listed through ZOVIZ_EXTRA_PORTS as the system's own enumerator finds it),
// the live-data window opened from the tools menu and started on its shortest period, 20 ms:
// the line's cycle (26.56 ms) bounds it to about 37.6 answers a second. The charts are redrawn by
// their own timer, as when a person watches them.
//
// Over the run (ZOVIZ_BENCH_LIVE_MINUTES, default 10):
//   cpu_percent        this process's CPU time (user + system, getrusage) / wall time, in % of
//                      one core; also of the first and of the last minute
//   rss_*_kib          VmRSS of this process before the start, after 1 minute (or at half a run
//                      shorter than 2 minutes) and at the end; growth = end - 1 minute
//   rate_per_s         answers / the exchange's elapsed time; ratio = rate / the line's most
//                      (1000 / 26.56 ms); the rate of the first and of the last minute;
//                      misses, and when the first came (-1: none)
//   samples_kept       the samples in the window's store at the end
//   cycle_*_ms         the times between consecutive answers (the line's own is 26.56 ms)
//   chart_paints_per_s paints of one chart, to show that the charts are drawn indeed
//
// With paused:1 the same run with the charts paused from the start (the samples still come, the
// latest values and the counters are still shown): the floor that is not the plotting's, at most
// two minutes long.

#include <algorithm>
#include <memory>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QIODevice>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "PaintCounter.h"
#include "ProcessCpu.h"
#include "link/PortScanner.h"
#include "link/SerialManager.h"
#include "window/LiveDataWindow.h"
#include "window/RunChart.h"
#include "window/ZodavAzuvidEvudiduvo.h"
#include "measure/ProcessMemory.h"
#include "sim/SimProcess.h"

namespace {

constexpr int kBaud = 19200;
constexpr qint64 kMinuteMs = 60000;

qint64 runMs()
{
    bool ok = false;
    const double minutes = qEnvironmentVariable("ZOVIZ_BENCH_LIVE_MINUTES").toDouble(&ok);
    return static_cast<qint64>((ok && minutes > 0 ? minutes : 10.0) * kMinuteMs);
}

// The times between consecutive answers, in bins of 0.1 ms up to 100 ms (longer ones in the
// last bin): its memory is taken before the run, so that it does not count as the window's growth.
class CycleHistogram
{
public:
    void add(double ms)
    {
        const auto bin = static_cast<std::size_t>(std::max(0.0, ms) / kBinMs);
        ++m_bins[std::min(bin, m_bins.size() - 1)];
        ++m_count;
        m_maxMs = std::max(m_maxMs, ms);
    }
    // The upper edge of the bin holding this fraction of the cycles.
    double quantile(double fraction) const
    {
        const auto wanted = static_cast<qint64>(fraction * static_cast<double>(m_count));
        qint64 seen = 0;
        for (std::size_t bin = 0; bin < m_bins.size(); ++bin) {
            seen += m_bins[bin];
            if (seen > wanted)
                return static_cast<double>(bin + 1) * kBinMs;
        }
        return m_maxMs;
    }
    double maxMs() const { return m_maxMs; }

private:
    static constexpr double kBinMs = 0.1;
    std::vector<qint64> m_bins = std::vector<qint64>(1000, 0);
    qint64 m_count = 0;
    double m_maxMs = 0.0;
};

// The window with its port open on path and the live-data window open; the reason when not.
struct OpenWindow
{
    std::unique_ptr<ZodavAzuvidEvudiduvo> window;
    LiveDataWindow *live = nullptr;
    QString problem;

    explicit OpenWindow(const QString &path)
    {
        window = std::make_unique<ZodavAzuvidEvudiduvo>(nullptr, Qt::WindowFlags(), true);
        window->show();
        Ui::ZodavAzuvidEvudiduvoClass &form = window->form();
        const int index = form.Serial_ComboBox->findText(path);
        if (index < 0) {
            problem = QStringLiteral("the simulator's line %1 is not in the port list").arg(path);
            return;
        }
        form.Serial_ComboBox->setCurrentIndex(index);
        form.SerialCtrol_pushButton->click();
        const QIODevice *port = SerialManager::GetInstance()->GetPort();
        if (port == nullptr || !port->isOpen()) {
            problem = QStringLiteral("the window did not open %1").arg(path);
            return;
        }
        auto *action = window->findChild<QAction *>(QStringLiteral("actionLiveData"));
        if (action == nullptr) {
            problem = QStringLiteral("no live-data action (debug mode?)");
            return;
        }
        action->trigger();
        live = window->liveDataWindow();
        if (live == nullptr)
            problem = QStringLiteral("the live-data window did not open");
    }
    ~OpenWindow()
    {
        window.reset();
        SerialManager::DestroyInstance();
    }
};

void BM_LiveWindow(benchmark::State &state)
{
    QTemporaryDir config;
    qputenv("ZOVIZ_CONFIG_DIR", config.path().toLocal8Bit());
    SimProcess sim;
    if (!sim.start({QStringLiteral("--baud"), QString::number(kBaud)})) {
        state.SkipWithError(sim.errorString().toStdString().c_str());
        return;
    }
    qputenv(PortScanner::kExtraPortsVariable, sim.path().toLocal8Bit());
    const bool paused = state.range(0) != 0;
    const qint64 totalMs = paused ? std::min(runMs(), 2 * kMinuteMs) : runMs();
    const qint64 firstPointMs = totalMs >= 2 * kMinuteMs ? kMinuteMs : totalMs / 2;

    for (auto _ : state) {
        OpenWindow opened(sim.path());
        if (!opened.problem.isEmpty()) {
            state.SkipWithError(opened.problem.toStdString().c_str());
            break;
        }
        LiveDataWindow *live = opened.live;
        PaintCounter paints;
        live->chart(LiveDataWindow::Rollspeed)->viewport()->installEventFilter(&paints);
        live->periodBox()->setValue(LiveDataWindow::kMinPeriodMs);
        CycleHistogram cycles;
        QElapsedTimer sinceAnswer;
        QObject::connect(&live->exchange(), &PeriodicExchange::sampled, live, [&](const RunSample &) {
            if (sinceAnswer.isValid())
                cycles.add(static_cast<double>(sinceAnswer.nsecsElapsed()) / 1e6);
            sinceAnswer.start();
        });
        // The freshly shown windows laid out and painted before the clock starts.
        QCoreApplication::processEvents();
        const double rssStart = static_cast<double>(ProcessMemory::residentKib());

        QElapsedTimer clock;
        clock.start();
        const double cpuStart = processCpuSeconds();
        live->setPaused(paused);
        if (!live->start()) {
            state.SkipWithError(("the live data did not start: " + live->statusLine()).toStdString().c_str());
            break;
        }
        QEventLoop loop;
        double rssFirst = 0.0;
        QTimer::singleShot(static_cast<int>(firstPointMs), Qt::PreciseTimer, &loop,
                           [&rssFirst] { rssFirst = static_cast<double>(ProcessMemory::residentKib()); });
        // The CPU time and the answers of each whole minute, to see whether they change over the run.
        std::vector<double> minuteCpu;
        std::vector<qint64> minuteAnswers;
        minuteCpu.reserve(static_cast<std::size_t>(totalMs / kMinuteMs) + 1);
        minuteAnswers.reserve(minuteCpu.capacity());
        double minuteStartCpu = cpuStart;
        qint64 minuteStartAnswers = 0;
        QTimer minutes;
        minutes.setTimerType(Qt::PreciseTimer);
        QObject::connect(&minutes, &QTimer::timeout, &loop, [&] {
            const double now = processCpuSeconds();
            minuteCpu.push_back(now - minuteStartCpu);
            minuteStartCpu = now;
            const qint64 answers = live->exchange().sampleCount();
            minuteAnswers.push_back(answers - minuteStartAnswers);
            minuteStartAnswers = answers;
        });
        double firstMissSeconds = -1.0;
        QObject::connect(&live->exchange(), &PeriodicExchange::missed, live, [&] {
            if (firstMissSeconds < 0)
                firstMissSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        });
        minutes.start(static_cast<int>(kMinuteMs));
        QTimer::singleShot(static_cast<int>(totalMs), Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpuEnd = processCpuSeconds();
        const double wallSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const double rssEnd = static_cast<double>(ProcessMemory::residentKib());

        PeriodicExchange &exchange = live->exchange();
        const bool stillRunning = exchange.isRunning();
        const double rate = exchange.elapsedMs() > 0 ? static_cast<double>(exchange.sampleCount()) * 1000.0 /
                                                           static_cast<double>(exchange.elapsedMs())
                                                     : 0.0;
        state.counters["minutes"] = static_cast<double>(totalMs) / kMinuteMs;
        state.counters["cpu_percent"] = (cpuEnd - cpuStart) / wallSeconds * 100.0;
        if (!minuteCpu.empty()) {
            state.counters["cpu_percent_first_min"] = minuteCpu.front() / 60.0 * 100.0;
            state.counters["cpu_percent_last_min"] = minuteCpu.back() / 60.0 * 100.0;
            state.counters["rate_first_min"] = static_cast<double>(minuteAnswers.front()) / 60.0;
            state.counters["rate_last_min"] = static_cast<double>(minuteAnswers.back()) / 60.0;
            state.counters["cpu_percent_max_min"] =
                *std::max_element(minuteCpu.begin(), minuteCpu.end()) / 60.0 * 100.0;
        }
        state.counters["rss_start_kib"] = rssStart;
        state.counters["rss_1min_kib"] = rssFirst;
        state.counters["rss_end_kib"] = rssEnd;
        state.counters["rss_growth_kib"] = rssEnd - rssFirst;
        state.counters["rate_per_s"] = rate;
        state.counters["ratio"] = rate * PeriodicExchange::lineCycleMs(kBaud) / 1000.0;
        state.counters["misses"] = static_cast<double>(exchange.missCount());
        state.counters["first_miss_s"] = firstMissSeconds;
        state.counters["samples"] = static_cast<double>(exchange.sampleCount());
        state.counters["samples_kept"] = static_cast<double>(live->store().size());
        state.counters["cycle_median_ms"] = cycles.quantile(0.5);
        state.counters["cycle_p99_ms"] = cycles.quantile(0.99);
        state.counters["cycle_max_ms"] = cycles.maxMs();
        state.counters["chart_paints_per_s"] = static_cast<double>(paints.paints) / wallSeconds;
        live->stop();
        state.SetIterationTime(wallSeconds);
        if (!stillRunning) {
            state.SkipWithError(("the live data stopped: " + live->statusLine()).toStdString().c_str());
            break;
        }
    }
    qunsetenv(PortScanner::kExtraPortsVariable);
    qunsetenv("ZOVIZ_CONFIG_DIR");
}
BENCHMARK(BM_LiveWindow)
    ->ArgName("paused")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
