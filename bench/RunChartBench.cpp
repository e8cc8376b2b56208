// Benchmark 9b: one live chart's refresh on its own, without the line: a RunChart of the size it
// has in the live-data window, fed as a run at the line's most (37.6 answers a second) feeds it,
// its view moved on by a refresh's 100 ms, then painted (offscreen). What bench_live_window
// measures, less the serial line and the exchange, so that the plotting's share can be weighed.
//
// The argument is how many seconds of samples the chart shows (30: a full view, 1,128 points).
//   core_percent_at_10_per_s   the process's CPU time of one refresh × 4 charts × 10 refreshes a
//                              second, in % of one core
//   points_given               the points the chart's line was given on the last refresh

#include <cmath>
#include <ctime>

#include <QApplication>
#include <QList>
#include <QPointF>

#include <benchmark/benchmark.h>

#include "window/RunChart.h"

namespace {

constexpr double kAnswersPerSecond = 1000.0 / 26.56;
constexpr double kRefreshSeconds = 0.1;
constexpr double kVisibleSeconds = 30.0;

// A rollspeed as the simulator reports it: a set-point with a ripple and noise.
double sampleValue(int index)
{
    const double ripple = 40.0 * std::sin(index * 0.05);
    const double noise = static_cast<double>((index * 7919) % 97) - 48.0;
    return 1000.0 + ripple + noise;
}

void BM_RunChartRefresh(benchmark::State &state)
{
    const double shownSeconds = static_cast<double>(state.range(0));
    RunChart chart(QStringLiteral("rollspeed"));
    // Its share of the live-data window at that window's first size.
    chart.resize(470, 280);
    chart.show();
    QCoreApplication::processEvents();

    QList<QPointF> points;
    int next = 0;
    double now = shownSeconds;
    const auto feedUntil = [&](double seconds) {
        while (next / kAnswersPerSecond <= seconds) {
            points.append(QPointF(next / kAnswersPerSecond, sampleValue(next)));
            ++next;
        }
        qsizetype old = 0;
        while (old < points.size() && points.at(old).x() < seconds - shownSeconds)
            ++old;
        points.remove(0, old);
    };
    feedUntil(now);
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state) {
        now += kRefreshSeconds;
        feedUntil(now);
        chart.plot(points, now, kVisibleSeconds);
        chart.viewport()->repaint();
    }
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    state.counters["core_percent_at_10_per_s"] =
        cpuSeconds / static_cast<double>(state.iterations()) * 4 * 10 * 100.0;
    state.counters["points_given"] = static_cast<double>(chart.shownPoints().size());
}
BENCHMARK(BM_RunChartRefresh)->Arg(5)->Arg(30)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace
