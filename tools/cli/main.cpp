#include <cstdio>

#include <QCoreApplication>

#include "CliCommandLine.h"
#include "CliCommandTable.h"
#include "CoreLogRelay.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zoviz-cli"));

    const std::vector<CliCommandTable::Entry> commands = CliCommandTable::commands();
    const CliCommandLine::Result parsed = CliCommandLine::parse(argc, argv, commands);
    if (parsed.command == nullptr) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        return parsed.exitCode;
    }

    const CoreLogRelay log(parsed.verbose);
    return parsed.command->run();
}
