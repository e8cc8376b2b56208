// A 64 KiB upgrade at 19200 baud by the zoviz-cli program, against zoviz-sim pacing both
// directions, over each way a line is reached and by each build of the program, in one run:
//
//   BM_ProgramUpgradeAt19200Baud/way:0   the Linux zoviz-cli, the simulator's pseudo-terminal
//   BM_ProgramUpgradeAt19200Baud/way:1   the Linux zoviz-cli, the simulator's TCP port (a serial
//                                        device server's bridge)
//   BM_ProgramUpgradeAt19200Baud/way:2   zoviz-cli.exe under Wine, the same TCP port; needs
//                                        ZOVIZ_WINE_CLI (the .exe) and WINEPREFIX, and runs it
//                                        through tests/windows/wine.sh
//
// measured = the controller's upgrade time from the tool's own report (its request to the end
// frame's answer), so that a program's start (Wine's is seconds) is not counted; efficiency = the
// line's own time for every byte of every frame and reply (10 bits a byte) / measured.

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "UpgradeBytes.h"
#include "UpgradeOutcome.h"
#include "sim/SimProcess.h"
#include "ToolRun.h"

namespace {

constexpr int kImageBytes = 64 * 1024;
constexpr int kBaud = 19200;
constexpr double kBitsPerByte = 10.0;

void BM_ProgramUpgradeAt19200Baud(benchmark::State &state)
{
    const int way = static_cast<int>(state.range(0));
    QString program = QStringLiteral(ZOVIZ_CLI_PATH);
    QStringList prefix;
    if (way == 2) {
        const QString exe = qEnvironmentVariable("ZOVIZ_WINE_CLI");
        if (exe.isEmpty() || qEnvironmentVariableIsEmpty("WINEPREFIX")) {
            state.SkipWithError("set ZOVIZ_WINE_CLI to zoviz-cli.exe and WINEPREFIX to a Wine prefix");
            return;
        }
        program = QStringLiteral(ZOVIZ_SOURCE_DIR "/tests/windows/wine.sh");
        prefix << exe;
    }
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("image.bin"));
    const QByteArray image = writeBenchImage(imagePath, kImageBytes, 0x2545f491u);
    if (image.isEmpty()) {
        state.SkipWithError("cannot write the image");
        return;
    }
    const QString store = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(store);
    SimProcess sim;
    QStringList simArguments = {QStringLiteral("--baud"), QString::number(kBaud), QStringLiteral("--store"),
                                store};
    if (way != 0)
        simArguments << QStringLiteral("--tcp") << QStringLiteral("0");
    if (!sim.start(simArguments)) {
        state.SkipWithError(sim.errorString().toStdString().c_str());
        return;
    }

    double seconds = 0.0;
    int resends = 0;
    quint32 chunks = 0;
    for (auto _ : state) {
        QFile::remove(store + QStringLiteral("/1.bin"));
        const QString reportPath = dir.filePath(QStringLiteral("report.json"));
        QFile::remove(reportPath);
        const ToolRun run =
            ToolRun::run(program,
                         prefix + QStringList{QStringLiteral("upgrade"), QStringLiteral("--port"), sim.path(),
                                              QStringLiteral("--id"), QStringLiteral("1"), imagePath,
                                              QStringLiteral("--report"), reportPath},
                         dir.filePath(QStringLiteral("cli.out")));
        if (!run.ok) {
            state.SkipWithError(run.problem.toStdString().c_str());
            return;
        }
        if (!storedExactly(store + QStringLiteral("/1.bin"), image)) {
            state.SkipWithError("the controller did not store the exact image");
            return;
        }
        const QJsonObject record = reportRecords(reportPath).at(0).toObject();
        seconds = record.value("seconds").toDouble();
        resends = record.value("resends").toInt();
        chunks = static_cast<quint32>(record.value("chunks").toInt());
        if (seconds <= 0.0) {
            state.SkipWithError("the report holds no upgrade time");
            return;
        }
        state.SetIterationTime(seconds);
    }
    const double lineSeconds = static_cast<double>(cleanUpgradeBytes(chunks).total()) * kBitsPerByte / kBaud;
    state.counters["line_s"] = lineSeconds;
    state.counters["measured_s"] = seconds;
    state.counters["efficiency"] = lineSeconds / seconds;
    state.counters["resends"] = resends;
    state.SetLabel(way == 0 ? "linux, pseudo-terminal" : way == 1 ? "linux, tcp" : "wine, tcp");
}
// About 41 s of line time each.
BENCHMARK(BM_ProgramUpgradeAt19200Baud)
    ->ArgName("way")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kSecond);

} // namespace
