// Benchmark 5 (first half): the time from starting the window program to its window being
// ready, offscreen. The window has no hook of its own for this; with the console switch -zeq
// its controller prints "[INIT ...] All widgets init ok!" as the last step of building the
// window, right before main shows it, so the clock stops when that line reaches standard output.
// The process is then ended. peak_rss_MB is the process's peak resident memory at that moment.

#include <chrono>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "measure/ProcessMemory.h"

namespace {

QString windowProgram()
{
    const QString fromEnvironment = qEnvironmentVariable("ZOVIZ_WINDOW");
    return fromEnvironment.isEmpty() ? QStringLiteral(ZOVIZ_WINDOW_PATH) : fromEnvironment;
}

void BM_WindowStart(benchmark::State &state)
{
    QTemporaryDir workDir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    double peakMb = 0.0;
    for (auto _ : state) {
        QProcess window;
        window.setProcessEnvironment(environment);
        window.setWorkingDirectory(workDir.path());
        window.setStandardErrorFile(QProcess::nullDevice());
        QByteArray output;
        const auto start = std::chrono::steady_clock::now();
        window.start(windowProgram(), {QStringLiteral("-zeq")});
        bool ready = false;
        while (!ready && window.waitForReadyRead(30000)) {
            output += window.readAllStandardOutput();
            ready = output.contains("[INIT");
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (ready)
            peakMb = static_cast<double>(ProcessMemory::peakResidentKib(window.processId())) / 1024.0;
        window.kill();
        window.waitForFinished(10000);
        if (!ready) {
            state.SkipWithError("the window printed no INIT line");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_rss_MB"] = peakMb;
}
BENCHMARK(BM_WindowStart)->UseManualTime()->Iterations(3)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace
