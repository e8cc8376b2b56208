// Benchmark 8: the rate of the periodic data exchange on a paced line. zoviz-sim paces both
// directions at 19200 baud in a process of its own; the core's PeriodicExchange asks it on a
// period far shorter than the line's cycle (1 ms) with a generous deadline (500 ms), so each
// request goes out as soon as the answer before it is in and the line is the only bound.
//
//   BM_LiveDataRate   a fixed number of exchanges (about 5 s of line time) per repetition.
//                     rate_per_s = answers / the time from start() to the last answer;
//                     line_max_per_s = 1000 / lineCycleMs(19200), the request (19 bytes) and
//                     its answer (32 bytes) at 10 bits a byte; ratio = rate / line maximum.
//                     The cycle figures are the times between consecutive answers; what a cycle
//                     takes beyond the line's own 26.56 ms is overhead_ms, split into the two
//                     sides' share: answer in -> next request written (this process) and the
//                     rest (the pseudo-terminal and the simulator, whose writer wakes on a
//                     millisecond timer).

#include <algorithm>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "Quantile.h"
#include "sim/SimProcess.h"
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"
#include "operations/PeriodicExchange.h"

namespace {

constexpr int kBaud = 19200;
constexpr int kPeriodMs = 1;
constexpr int kDeadlineMs = 500;
// About 5 s at the line's maximum of 37.65 exchanges a second.
constexpr qint64 kExchanges = 188;

struct Run
{
    bool ok = false;
    QString reason;
    double seconds = 0.0;
    qint64 samples = 0;
    qint64 misses = 0;
    std::vector<double> cyclesMs;     // answer to answer
    std::vector<double> turnaroundMs; // last bytes of an answer in -> next request written
};

Run runOnce(const QString &path)
{
    Run run;
    SerialManager manager;
    if (!manager.OpenPort(path)) {
        run.reason = QStringLiteral("cannot open %1: %2").arg(path, manager.lastError());
        return run;
    }
    QIODevice *port = manager.GetPort();
    QElapsedTimer clock;
    qint64 arrivedNs = -1;
    qint64 lastAnswerNs = -1;
    // Connected before the channel's own slot, so that the arrival is stamped before the
    // exchange has looked at the bytes; an answer is complete in the read whose slot samples it.
    QObject::connect(port, &QIODevice::readyRead, port, [&] { arrivedNs = clock.nsecsElapsed(); });
    QObject::connect(port, &QIODevice::bytesWritten, port, [&](qint64) {
        if (arrivedNs >= 0 && lastAnswerNs >= 0)
            run.turnaroundMs.push_back(static_cast<double>(clock.nsecsElapsed() - arrivedNs) / 1e6);
        arrivedNs = -1;
    });

    ReceiveChannel channel;
    channel.setPort(port);
    PeriodicExchange exchange;
    exchange.setChannel(&channel);
    QObject::connect(&exchange, &PeriodicExchange::sampled, [&](const RunSample &) {
        const qint64 now = clock.nsecsElapsed();
        if (lastAnswerNs >= 0)
            run.cyclesMs.push_back(static_cast<double>(now - lastAnswerNs) / 1e6);
        lastAnswerNs = now;
    });
    QEventLoop loop;
    QObject::connect(&exchange, &PeriodicExchange::finished, &loop, [&] {
        run.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        loop.quit();
    });
    // A run that hangs ends the benchmark with an error rather than never.
    QTimer::singleShot(static_cast<int>(kExchanges) * kDeadlineMs + 10000, &loop, [&] {
        run.reason = QStringLiteral("the exchange did not end");
        exchange.stop();
    });
    clock.start();
    if (!exchange.start(kPeriodMs, kDeadlineMs, kExchanges)) {
        run.reason = QStringLiteral("the exchange did not start");
        return run;
    }
    loop.exec();
    channel.setPort(nullptr);
    run.samples = exchange.sampleCount();
    run.misses = exchange.missCount();
    run.ok = run.reason.isEmpty() && exchange.endReason() == PeriodicExchange::CountReached;
    if (!run.ok && run.reason.isEmpty())
        run.reason = QStringLiteral("the exchange ended early (reason %1)").arg(exchange.endReason());
    return run;
}

void BM_LiveDataRate(benchmark::State &state)
{
    SimProcess sim;
    if (!sim.start({QStringLiteral("--baud"), QString::number(kBaud)})) {
        state.SkipWithError(sim.errorString().toStdString().c_str());
        return;
    }
    Run run;
    for (auto _ : state) {
        run = runOnce(sim.path());
        if (!run.ok) {
            state.SkipWithError(run.reason.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
    }
    const double lineCycleMs = PeriodicExchange::lineCycleMs(kBaud);
    const double lineMax = 1000.0 / lineCycleMs;
    const double rate = static_cast<double>(run.samples) / run.seconds;
    const double cycleMedian = quantile(run.cyclesMs, 0.5);
    state.counters["rate_per_s"] = rate;
    state.counters["line_max_per_s"] = lineMax;
    state.counters["ratio"] = rate / lineMax;
    state.counters["misses"] = static_cast<double>(run.misses);
    state.counters["samples"] = static_cast<double>(run.samples);
    state.counters["cycle_median_ms"] = cycleMedian;
    state.counters["cycle_p90_ms"] = quantile(run.cyclesMs, 0.9);
    state.counters["cycle_max_ms"] = quantile(run.cyclesMs, 1.0);
    state.counters["overhead_ms"] = cycleMedian - lineCycleMs;
    state.counters["turnaround_median_ms"] = quantile(run.turnaroundMs, 0.5);
    state.counters["turnaround_p90_ms"] = quantile(run.turnaroundMs, 0.9);
}
BENCHMARK(BM_LiveDataRate)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond);

} // namespace
