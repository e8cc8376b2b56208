// Benchmark 6: a flashing station. zoviz-cli upgrade, the program itself, flashes one 64 KiB
// image to one controller on each of N lines at once, each line a zoviz-sim process of its
// own pacing both directions at the baud rate.
//
//   BM_Station/N             N lines at 19200 baud. efficiency = one line's own time (every byte
//                            of every frame and reply at 10 bits, the version questions before
//                            and after the flash included) / the station's wall-clock, from
//                            starting the program to its exit. 1.0: N controllers in the time
//                            of one.
//   BM_OneLineAt115200Baud   the same with one line at 115200 baud.
//
// The tool's CPU time (user + system) and peak resident memory come from wait4() on its process.

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "sim/SimProcess.h"
#include "ToolRun.h"
#include "UpgradeBytes.h"
#include "UpgradeOutcome.h"
#include "protocol/payloads/VersionInfo.h"

namespace {

constexpr int kImageBytes = 64 * 1024;
constexpr double kBitsPerByte = 10.0;

// Every byte one line carries for one controller without resends: the version question and
// its answer before, the upgrade, and the question and answer after.
qint64 lineBytes(qint64 imageBytes)
{
    const qint64 overhead = static_cast<qint64>(FrameFormat::kFrameOverhead);
    const quint32 chunks = ImageChunk::chunkCount(static_cast<quint64>(imageBytes));
    const qint64 versions = 2 * (overhead + (overhead + VersionInfo::kSize));
    return cleanUpgradeBytes(chunks).total() + versions;
}

void flashStation(benchmark::State &state, int lines, int baud)
{
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    const QByteArray image = writeBenchImage(imagePath, kImageBytes, 0x9e3779b9u);
    if (image.isEmpty()) {
        state.SkipWithError("cannot write the image");
        return;
    }

    ToolRun run;
    int resends = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QStringList arguments = {QStringLiteral("upgrade"), QStringLiteral("--id"), QStringLiteral("1")};
        for (int line = 0; line < lines; ++line) {
            const QString store = dir.filePath(QStringLiteral("line%1").arg(line));
            QFile::remove(store + QStringLiteral("/1.bin"));
            QDir().mkpath(store);
            auto sim = std::make_unique<SimProcess>();
            if (!sim->start(
                    {QStringLiteral("--baud"), QString::number(baud), QStringLiteral("--store"), store})) {
                state.SkipWithError(sim->errorString().toStdString().c_str());
                return;
            }
            arguments << QStringLiteral("--port") << sim->path();
            sims.push_back(std::move(sim));
        }
        const QString reportPath = dir.filePath(QStringLiteral("report.json"));
        arguments << imagePath << QStringLiteral("--report") << reportPath;
        run =
            ToolRun::run(QStringLiteral(ZOVIZ_CLI_PATH), arguments, dir.filePath(QStringLiteral("cli.out")));
        if (!run.ok) {
            state.SkipWithError(run.problem.toStdString().c_str());
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        for (int line = 0; line < lines; ++line) {
            if (!storedExactly(dir.filePath(QStringLiteral("line%1/1.bin").arg(line)), image)) {
                state.SkipWithError("a controller did not store the exact image");
                return;
            }
        }
        resends = 0;
        for (const QJsonValue &record : reportRecords(reportPath))
            resends += record.toObject().value("resends").toInt();
    }
    const double lineSeconds = static_cast<double>(lineBytes(image.size())) * kBitsPerByte / baud;
    state.counters["lines"] = lines;
    state.counters["line_s"] = lineSeconds;
    state.counters["wall_s"] = run.wallSeconds;
    state.counters["efficiency"] = lineSeconds / run.wallSeconds;
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["cpu_share"] = run.cpuSeconds / run.wallSeconds;
    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["resends"] = resends;
}

void BM_Station(benchmark::State &state)
{
    flashStation(state, static_cast<int>(state.range(0)), 19200);
}
BENCHMARK(BM_Station)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_OneLineAt115200Baud(benchmark::State &state)
{
    flashStation(state, 1, 115200);
}
BENCHMARK(BM_OneLineAt115200Baud)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

} // namespace
