#include <cstdio>

#include <QCoreApplication>

#include "CliCommandLine.h"
#include "CliOptions.h"
#include "CoreLogRelay.h"
#include "EncCommand.h"
#include "ExchangeCommand.h"
#include "ExitCode.h"
#include "ParamsCommand.h"
#include "PortsCommand.h"
#include "UpgradeCommand.h"
#include "VersionCommand.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zoviz-cli"));

    CliOptions options;
    const CliCommandLine::Result parsed = CliCommandLine::parse(argc, argv, options);
    if (!parsed.run) {
        std::fputs(parsed.output.c_str(), stdout);
        std::fputs(parsed.error.c_str(), stderr);
        return parsed.exitCode;
    }

    const CoreLogRelay log(options.verbose);
    switch (options.command) {
    case CliOptions::Command::Ports:
        return PortsCommand::run(options);
    case CliOptions::Command::Version:
        return VersionCommand::run(options);
    case CliOptions::Command::Upgrade:
        return UpgradeCommand::run(options);
    case CliOptions::Command::ParamsGet:
        return ParamsCommand::runGet(options);
    case CliOptions::Command::ParamsSet:
        return ParamsCommand::runSet(options);
    case CliOptions::Command::Exchange:
        return ExchangeCommand::run(options);
    case CliOptions::Command::EncInfo:
        return EncCommand::runInfo(options);
    case CliOptions::Command::EncVerify:
        return EncCommand::runVerify(options);
    case CliOptions::Command::EncDecrypt:
        return EncCommand::runDecrypt(options);
    case CliOptions::Command::EncEncrypt:
        return EncCommand::runEncrypt(options);
    case CliOptions::Command::None:
        break;
    }
    return ExitCode::kUsage;
}
