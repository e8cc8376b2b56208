// Benchmark 10: hands-free throughput. zoviz-cli upgrade --watch, the program itself, against one
// zoviz-sim process per line at 19200 baud with its simulated bench (--bench -): a controller is
// plugged in, and the moment the program tells its result it is pulled out and the next one is
// plugged in, as a person at the bench who never keeps the line waiting would. Each controller
// boots for the simulator's default boot delay before it answers.
//
//   BM_Watch/N   N lines, kControllers controllers on each, a 64 KiB image.
//
// per_hour: controllers flashed per hour on a line (its controllers over the time from its first
// plug-in to its last result; the slowest line). limit_per_hour: what the line itself allows, each
// controller taking one image's line time (every byte of the upgrade's frames and answers at
// 10 bits), its boot delay and half a query period (the wait for the next query, on average).
// ratio = per_hour / limit_per_hour. detect_max_ms / detect_mean_ms: from a controller's first
// moment of answering (plug-in + boot delay) to its upgrade's start line.

#include <algorithm>
#include <memory>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include "UpgradeBytes.h"
#include "UpgradeOutcome.h"
#include "sim/SimPlug.h"
#include "sim/SimProcess.h"
#include "station/FlashStation.h"

namespace {

constexpr int kImageBytes = 64 * 1024;
constexpr int kBaud = 19200;
constexpr int kControllers = 3;
constexpr double kBitsPerByte = 10.0;

struct BenchLine
{
    std::unique_ptr<SimProcess> sim;
    QString port;
    int plugged = 0;
    double plugAt = 0.0;
    double firstPlug = 0.0;
    double lastResult = 0.0;
    int results = 0;
};

QString cpuText(int line, int board)
{
    return QStringLiteral("C0-DE-%1-%2")
        .arg(line + 1, 2, 10, QLatin1Char('0'))
        .arg(board, 2, 10, QLatin1Char('0'));
}

QByteArray plugCommand(int line, int board)
{
    return QStringLiteral("plug 1 cpu=%1 app=2.3.0.1\n").arg(cpuText(line, board)).toLatin1();
}

void watchBench(benchmark::State &state, int lines)
{
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    const QByteArray image = writeBenchImage(imagePath, kImageBytes, 0x2545f491u);
    if (image.isEmpty()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    const double bootSeconds = SimPlug::kDefaultBootMs / 1000.0;
    const double periodSeconds = WatchSettings::kDefaultPeriodMs / 1000.0;
    const double lineSeconds =
        static_cast<double>(cleanUpgradeBytes(ImageChunk::chunkCount(kImageBytes)).total()) * kBitsPerByte /
        kBaud;

    std::vector<BenchLine> bench(static_cast<std::size_t>(lines));
    std::vector<double> detections;
    for (auto _ : state) {
        QStringList arguments = {QStringLiteral("upgrade"),       QStringLiteral("--watch"),
                                 QStringLiteral("--id"),          QStringLiteral("1"),
                                 QStringLiteral("--watch-count"), QString::number(lines * kControllers)};
        for (int line = 0; line < lines; ++line) {
            BenchLine &benchLine = bench[static_cast<std::size_t>(line)];
            const QString store = dir.filePath(QStringLiteral("line%1").arg(line));
            QDir(store).removeRecursively();
            QDir().mkpath(store);
            benchLine.sim = std::make_unique<SimProcess>();
            if (!benchLine.sim->start({QStringLiteral("--baud"), QString::number(kBaud),
                                       QStringLiteral("--store"), store, QStringLiteral("--bench"),
                                       QStringLiteral("-")})) {
                state.SkipWithError(benchLine.sim->errorString().toStdString().c_str());
                return;
            }
            benchLine.port = benchLine.sim->path();
            arguments << QStringLiteral("--port") << benchLine.port;
        }
        arguments << imagePath;

        QProcess cli;
        QElapsedTimer clock;
        const auto lineOf = [&](const QString &text) {
            for (int line = 0; line < lines; ++line) {
                if (lines == 1 || text.startsWith(bench[static_cast<std::size_t>(line)].port))
                    return line;
            }
            return -1;
        };
        const auto plugNext = [&](int line) {
            BenchLine &benchLine = bench[static_cast<std::size_t>(line)];
            benchLine.plugAt = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            benchLine.sim->write(plugCommand(line, ++benchLine.plugged));
        };
        QObject::connect(&cli, &QProcess::readyReadStandardOutput, [&] {
            while (cli.canReadLine()) {
                const QString text = QString::fromUtf8(cli.readLine());
                const double now = static_cast<double>(clock.nsecsElapsed()) / 1e9;
                const int line = lineOf(text);
                if (line < 0)
                    continue;
                BenchLine &benchLine = bench[static_cast<std::size_t>(line)];
                if (text.contains(QStringLiteral("start update"))) {
                    detections.push_back(now - benchLine.plugAt - bootSeconds);
                } else if (text.contains(QStringLiteral("upgrade ok")) ||
                           text.contains(QStringLiteral("upgrade failed"))) {
                    ++benchLine.results;
                    benchLine.lastResult = now;
                    if (benchLine.plugged < kControllers) {
                        benchLine.sim->write(QByteArrayLiteral("pull 1\n"));
                        plugNext(line);
                    }
                }
            }
        });
        QEventLoop loop;
        QObject::connect(&cli, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer guard;
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(static_cast<int>((lineSeconds + 10.0) * kControllers * 1000.0));
        cli.setProcessChannelMode(QProcess::SeparateChannels);
        cli.start(QStringLiteral(ZOVIZ_CLI_PATH), arguments);
        clock.start();
        for (int line = 0; line < lines; ++line) {
            bench[static_cast<std::size_t>(line)].firstPlug = 0.0;
            plugNext(line);
        }
        loop.exec();
        if (cli.state() != QProcess::NotRunning || cli.exitCode() != 0) {
            cli.kill();
            cli.waitForFinished(5000);
            state.SkipWithError(
                ("zoviz-cli did not end well: " + QString::fromUtf8(cli.readAllStandardError()).toStdString())
                    .c_str());
            return;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        for (int line = 0; line < lines; ++line) {
            for (int board = 1; board <= kControllers; ++board) {
                const QString stored = dir.filePath(QStringLiteral("line%1/cpu-%2.bin")
                                                        .arg(line)
                                                        .arg(cpuText(line, board).remove(QLatin1Char('-'))));
                if (!storedExactly(stored, image)) {
                    state.SkipWithError(
                        ("a controller did not store the exact image: " + stored).toStdString().c_str());
                    return;
                }
            }
        }
    }
    double slowest = 0.0;
    for (const BenchLine &benchLine : bench)
        slowest = std::max(slowest, benchLine.lastResult - benchLine.firstPlug);
    const double perHour = kControllers * 3600.0 / slowest;
    const double limitPerHour = 3600.0 / (lineSeconds + bootSeconds + periodSeconds / 2.0);
    if (detections.empty()) {
        state.SkipWithError("no upgrade started");
        return;
    }
    double sum = 0.0;
    for (const double detection : detections)
        sum += detection;
    state.counters["lines"] = lines;
    state.counters["controllers"] = lines * kControllers;
    state.counters["line_s"] = lineSeconds;
    state.counters["per_hour"] = perHour;
    state.counters["limit_per_hour"] = limitPerHour;
    state.counters["ratio"] = perHour / limitPerHour;
    state.counters["detect_max_ms"] = 1000.0 * *std::max_element(detections.begin(), detections.end());
    state.counters["detect_mean_ms"] = 1000.0 * sum / static_cast<double>(detections.size());
}

void BM_Watch(benchmark::State &state)
{
    watchBench(state, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_Watch)->Arg(1)->Arg(4)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
