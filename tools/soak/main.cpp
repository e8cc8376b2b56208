// zoviz-window-soak: many firmware upgrades in a row through the real window against one
// zoviz-sim with seeded faults, and the figures of the run. A developer's tool, not installed;
// scripts/soak.sh --window builds and runs it.
//
//   zoviz-window-soak [--upgrades N] [--seed N] [--controllers N] [--logs DIR] [-- FAULTS...]
//
// Exit status: 0 the run passed, 1 it found a problem (each named on standard error), 2 a usage
// error, 3 the window held its event loop past every deadline.

#include <cstdio>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "SoakFigures.h"
#include "SoakOptions.h"
#include "WindowSoak.h"

int main(int argc, char *argv[])
{
    SoakOptions options;
    const SoakOptions::Parsed parsed = SoakOptions::parse(argc, argv, &options);
    if (!parsed.run) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        return parsed.exitCode;
    }

    // Offscreen unless asked otherwise: the soak is watched through its figures.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "zoviz-window-soak: no temporary folder: %s\n",
                     qPrintable(folder.errorString()));
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    SoakFigures figures(options.upgrades);
    QString simulator;
    {
        WindowSoak soak(options, folder.path());
        QString error;
        if (!soak.setUp(&error)) {
            std::fprintf(stderr, "zoviz-window-soak: %s\n", qPrintable(error));
            return 1;
        }
        simulator = soak.simulatorCommand();
        soak.run(&figures);
    }
    const qint64 seconds = clock.elapsed() / 1000;
    figures.print(
        stdout,
        QStringLiteral(
            "soak: %1 upgrades through the window, seed %2, one simulator of %3 controllers, %4m%5s")
            .arg(figures.done())
            .arg(options.seed)
            .arg(options.controllers)
            .arg(seconds / 60)
            .arg(seconds % 60),
        simulator);
    const QStringList problems = figures.problems();
    for (const QString &problem : problems)
        std::fprintf(stderr, "soak: %s\n", qPrintable(problem));
    return problems.isEmpty() ? 0 : 1;
}
