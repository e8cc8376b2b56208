// Benchmarks 1 and 2: a firmware upgrade through the core's UpgradeDriver, the way the
// command-line tool drives it, over a real pseudo-terminal to zoviz-sim in another process.
//
//   BM_UpgradeAt19200Baud    a 64 KiB image with the simulator pacing both directions at 19200
//                            baud. efficiency = the line's own time for every byte of every
//                            frame and reply (10 bits a byte) / the measured time. The argument
//                            is the latency timer of a USB-serial adapter the simulator holds
//                            each reply for (--adapter-latency): 0, none; 16 ms, a common one.
//   BM_UpgradeAt19200BaudOverALine
//                            the same image, unheld, over each way a line is reached, in one run:
//                            0, the simulator's pseudo-terminal; 1, its TCP port, as through a
//                            serial device server. Both opened by the core's SerialManager, as
//                            zoviz-cli opens them.
//   BM_ChunkTurnaround       the same upgrade unpaced; the time from an acknowledgement arriving
//                            (the port's readyRead) to the next frame written (its bytesWritten).

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "Quantile.h"
#include "sim/SimProcess.h"
#include "UpgradeBytes.h"
#include "firmware/UpgradeDriver.h"
#include "link/ReceiveChannel.h"
#include "link/SerialManager.h"

namespace {

constexpr int kImageBytes = 64 * 1024;
constexpr int kBaud = 19200;
constexpr double kBitsPerByte = 10.0;
constexpr uint8_t kDeviceId = 1;

struct Outcome
{
    bool ok = false;
    QString reason;
    double seconds = 0.0;
    qint64 written = 0;
    int resends = 0;
    quint32 chunks = 0;
    std::vector<double> turnaroundsUs; // acknowledgement arrived -> next frame written
};

// The upgrade of image over port, open.
Outcome upgradeOnce(QIODevice &port, const QByteArray &image)
{
    Outcome outcome;
    ReceiveChannel channel;
    UpgradeDriver driver;
    if (!driver.setImage(image, &outcome.reason))
        return outcome;

    QElapsedTimer clock;
    qint64 arrivedNs = -1;
    // Connected before the channel connects its own slot, so this runs first and stamps the
    // arrival before the driver has looked at the bytes.
    QObject::connect(&port, &QIODevice::readyRead, &port, [&] { arrivedNs = clock.nsecsElapsed(); });
    channel.setPort(&port);
    driver.setChannel(&channel);
    QObject::connect(&port, &QIODevice::bytesWritten, &port, [&](qint64 count) {
        outcome.written += count;
        if (arrivedNs >= 0) {
            outcome.turnaroundsUs.push_back(static_cast<double>(clock.nsecsElapsed() - arrivedNs) / 1000.0);
            arrivedNs = -1;
        }
    });

    QEventLoop loop;
    QObject::connect(&driver, &UpgradeDriver::finished, &loop, [&](bool ok, const QString &reason) {
        outcome.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        outcome.ok = ok;
        outcome.reason = reason;
        loop.quit();
    });
    clock.start();
    if (!driver.start(kDeviceId)) {
        outcome.reason = QStringLiteral("the driver did not start");
        return outcome;
    }
    loop.exec();
    outcome.resends = driver.resendCount();
    outcome.chunks = driver.chunkCount();
    // What is still in the port's write buffer has been handed over already: the end frame's
    // answer came, so the end frame itself was written.
    return outcome;
}

Outcome upgradeOnce(const QString &path, const QByteArray &image)
{
    QSerialPort port;
    port.setPortName(path);
    if (!port.open(QIODevice::ReadWrite)) {
        Outcome outcome;
        outcome.reason = QStringLiteral("cannot open %1: %2").arg(path, port.errorString());
        return outcome;
    }
    port.setBaudRate(kBaud);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    return upgradeOnce(port, image);
}

bool storedImageIs(const QString &directory, const QByteArray &image)
{
    QFile stored(directory + QStringLiteral("/%1.bin").arg(kDeviceId));
    return stored.open(QIODevice::ReadOnly) && stored.readAll() == image;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

using Upgrade = std::function<Outcome(const QString &path, const QByteArray &image)>;

// One upgrade per iteration by upgrade, against zoviz-sim paced at 19200 baud with arguments
// besides; the counters of the last one. False when the run was skipped with an error.
bool pacedUpgrades(benchmark::State &state, QStringList arguments, const Upgrade &upgrade, Outcome &outcome)
{
    QTemporaryDir store;
    SimProcess sim;
    arguments << QStringLiteral("--baud") << QString::number(kBaud) << QStringLiteral("--store")
              << store.path();
    if (!sim.start(arguments)) {
        state.SkipWithError(sim.errorString().toStdString().c_str());
        return false;
    }
    const QByteArray image = benchImage(kImageBytes, 0x12345678u);
    for (auto _ : state) {
        QFile::remove(store.filePath(QStringLiteral("%1.bin").arg(kDeviceId)));
        outcome = upgrade(sim.path(), image);
        if (!outcome.ok) {
            state.SkipWithError(outcome.reason.toStdString().c_str());
            return false;
        }
        state.SetIterationTime(outcome.seconds);
    }
    if (!storedImageIs(store.path(), image)) {
        state.SkipWithError("the controller did not store the exact image");
        return false;
    }
    const LineBytes line = cleanUpgradeBytes(outcome.chunks);
    const double lineSeconds = static_cast<double>(line.total()) * kBitsPerByte / kBaud;
    state.counters["line_s"] = lineSeconds;
    state.counters["measured_s"] = outcome.seconds;
    state.counters["efficiency"] = lineSeconds / outcome.seconds;
    state.counters["line_bytes"] = static_cast<double>(line.total());
    state.counters["written_bytes"] = static_cast<double>(outcome.written);
    state.counters["resends"] = outcome.resends;
    state.SetBytesProcessed(static_cast<int64_t>(image.size()) * state.iterations());
    return true;
}

// The upgrade over the line named path, opened by the core's SerialManager as zoviz-cli opens it
// (a network line connects first).
Outcome upgradeThroughTheManager(const QString &path, const QByteArray &image)
{
    SerialManager manager;
    bool opened = manager.OpenPort(path);
    if (!opened && manager.isOpening()) {
        QEventLoop loop;
        QObject::connect(&manager, &SerialManager::openFinished, &loop, &QEventLoop::quit);
        loop.exec();
        opened = manager.isOpen();
    }
    if (!opened) {
        Outcome outcome;
        outcome.reason = QStringLiteral("cannot open %1: %2").arg(path, manager.lastError());
        return outcome;
    }
    return upgradeOnce(*manager.GetPort(), image);
}

void BM_UpgradeAt19200Baud(benchmark::State &state)
{
    const int latencyMs = static_cast<int>(state.range(0));
    Outcome outcome;
    const Upgrade upgrade = [](const QString &path, const QByteArray &image) {
        return upgradeOnce(path, image);
    };
    if (pacedUpgrades(state, {QStringLiteral("--adapter-latency"), QString::number(latencyMs)}, upgrade,
                      outcome))
        state.counters["adapter_latency_ms"] = latencyMs;
}
// About 41 s of line time per upgrade, and what the adapter's timer adds to each acknowledgement.
BENCHMARK(BM_UpgradeAt19200Baud)
    ->ArgName("latency_ms")
    ->Arg(0)
    ->Arg(16)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

void BM_UpgradeAt19200BaudOverALine(benchmark::State &state)
{
    const bool tcp = state.range(0) == 1;
    Outcome outcome;
    const QStringList arguments =
        tcp ? QStringList{QStringLiteral("--tcp"), QStringLiteral("0")} : QStringList{};
    if (pacedUpgrades(state, arguments, upgradeThroughTheManager, outcome))
        state.SetLabel(tcp ? "tcp" : "pseudo-terminal");
}
// About 41 s of line time each; a network line's cost per exchange shows in the efficiency.
BENCHMARK(BM_UpgradeAt19200BaudOverALine)
    ->ArgName("tcp")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

void BM_ChunkTurnaround(benchmark::State &state)
{
    QTemporaryDir store;
    SimProcess sim;
    if (!sim.start({QStringLiteral("--store"), store.path()})) {
        state.SkipWithError(sim.errorString().toStdString().c_str());
        return;
    }
    const QByteArray image = benchImage(kImageBytes, 0x12345678u);
    std::vector<double> turnarounds;
    double upgradeSeconds = 0.0;
    for (auto _ : state) {
        const Outcome outcome = upgradeOnce(sim.path(), image);
        if (!outcome.ok || outcome.resends != 0) {
            state.SkipWithError(outcome.ok ? "resends on an unpaced line"
                                           : outcome.reason.toStdString().c_str());
            return;
        }
        // The median of this upgrade's chunks is what the time column shows.
        state.SetIterationTime(median(outcome.turnaroundsUs) / 1e6);
        turnarounds.insert(turnarounds.end(), outcome.turnaroundsUs.begin(), outcome.turnaroundsUs.end());
        upgradeSeconds += outcome.seconds;
    }
    if (!storedImageIs(store.path(), image)) {
        state.SkipWithError("the controller did not store the exact image");
        return;
    }
    state.counters["turnaround_median_us"] = median(turnarounds);
    state.counters["turnaround_p90_us"] = quantile(turnarounds, 0.9);
    state.counters["samples"] = static_cast<double>(turnarounds.size());
    state.counters["upgrade_ms"] = upgradeSeconds * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChunkTurnaround)->UseManualTime()->Iterations(5)->Repetitions(5)->Unit(benchmark::kMicrosecond);

} // namespace
