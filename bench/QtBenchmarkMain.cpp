// A Google Benchmark main that first creates the QCoreApplication, so that benchmarks may run
// an event loop (serial ports, timers, processes). Built with ZOVIZ_BENCH_WIDGETS, for benchmarks
// of the window, it creates a QApplication instead, on the offscreen platform unless
// QT_QPA_PLATFORM chooses another, so that they run where no display is.

#ifdef ZOVIZ_BENCH_WIDGETS
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
#ifdef ZOVIZ_BENCH_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
