#include "process/SignalWatcher.h"
#include "sim/BenchSchedule.h"
#include "sim/DeviceSimulator.h"
#include "sim/SimCommandLine.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

namespace {

void printLine(const QString &text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    SimOptions options;
    const SimCommandLine::Result parsed = SimCommandLine::parse(argc, argv, options);
    if (!parsed.run) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        return parsed.exitCode;
    }

    // Watching before the link exists: a termination at any later point still removes it.
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::terminationRequested, &app,
                     [](int) { QCoreApplication::quit(); });

    DeviceSimulator simulator;
    QString error;
    if (!SimCommandLine::apply(options, simulator, &error)) {
        std::fprintf(stderr, "zoviz-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // The first line of standard output is the path to open; every later plug-in adds one. The
    // address of a TCP port follows once, as it stays the same across plug-ins.
    QObject::connect(&simulator, &DeviceSimulator::pluggedIn, &simulator, printLine);
    bool opened = true;
    if (!options.portPath.isEmpty())
        opened = simulator.openPort(options.portPath);
    else if (options.servesPseudoTerminal())
        opened = simulator.openPseudoTerminal();
    if (opened && options.tcpPort >= 0) {
        opened = simulator.serveTcp(static_cast<quint16>(options.tcpPort));
        if (opened)
            printLine(simulator.tcpAddress());
    }
    if (!opened) {
        std::fprintf(stderr, "zoviz-sim: %s\n", simulator.errorString().toLocal8Bit().constData());
        return 1;
    }

    // The bench starts on the running line. Its errors are told even with --quiet: they are
    // the user's, not the line's.
    std::unique_ptr<BenchSchedule> bench;
    if (!options.benchPath.isEmpty()) {
        bench = std::make_unique<BenchSchedule>(simulator, options.benchPath);
        bench->setErrorSink([](const QString &line) {
            std::fprintf(stderr, "zoviz-sim: %s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        });
        bench->start();
    }
    return app.exec();
}
