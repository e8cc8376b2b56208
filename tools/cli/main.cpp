#include <cstdio>

#include <QCoreApplication>

#include "CliCommandLine.h"
#include "CliCommandTable.h"
#include "Console.h"
#include "CoreLogRelay.h"
#include "link/SerialManager.h"
#include "process/ExitCode.h"
#include "process/SignalWatcher.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zoviz-cli"));
    // From the start: a signal at any later point stops the command through its normal path, which
    // closes its ports (and so releases their lock files). The second ends the program at once.
    const SignalWatcher watcher(SignalWatcher::SecondSignal::EndsProgram);

    const std::vector<CliCommandTable::Entry> commands = CliCommandTable::commands();
    const CliCommandLine::Result parsed = CliCommandLine::parse(argc, argv, commands);
    if (parsed.command == nullptr) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        return parsed.exitCode;
    }

    // Every port the command claims (its own, or a station's lines) names it to whoever asks next.
    SerialManager::setDefaultHolder(PortClaim::Role::CommandLine,
                                    QStringLiteral("zoviz-cli ") + QString::fromStdString(parsed.name));
    const CoreLogRelay log(parsed.verbose);
    const int exitCode = parsed.command->run();
    // However far the command got, a signal decides the exit code.
    const int signalNumber = watcher.caughtSignal();
    if (signalNumber == 0)
        return exitCode;
    // A reader that left (`| head -n 1`) is no fault to report.
    if (signalNumber != ExitCode::kBrokenPipe)
        Console::error(QStringLiteral("stopped by %1").arg(SignalWatcher::signalName(signalNumber)));
    return ExitCode::afterSignal(signalNumber);
}
