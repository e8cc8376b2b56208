#include "CliCommandLine.h"

#include <map>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "process/ExitCode.h"
#include "process/ProgramVersion.h"

namespace {

const char *kDescription =
    "zoviz-cli: scripted flashing, configuration and firmware files for the motor speed controllers\n"
    "on the serial device network. It speaks the window's protocol and prints the window's lines.";

using Declared = std::vector<std::pair<CLI::App *, CliCommand *>>;

// Every command in the table's order, a group made where its first command stands.
Declared declareAll(CLI::App &app, const std::vector<CliCommandTable::Entry> &commands)
{
    Declared declared;
    std::map<const CliCommandTable::Group *, CLI::App *> groups;
    for (const CliCommandTable::Entry &entry : commands) {
        CLI::App *parent = &app;
        if (entry.group != nullptr) {
            CLI::App *&group = groups[entry.group];
            if (group == nullptr) {
                group = app.add_subcommand(entry.group->name, entry.group->description);
                group->require_subcommand(1);
            }
            parent = group;
        }
        declared.emplace_back(entry.command->declare(*parent), entry.command.get());
    }
    return declared;
}

CliCommandLine::Result parseError(CLI::App &app, const CLI::ParseError &error)
{
    std::ostringstream out;
    std::ostringstream err;
    app.exit(error, out, err);
    CliCommandLine::Result result;
    result.output = out.str();
    result.error = err.str();
    // CLI11's own codes differ by kind of mistake; here every mistake is a usage error.
    result.exitCode = error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success) ? ExitCode::kSuccess
                                                                                         : ExitCode::kUsage;
    return result;
}

CliCommandLine::Result usageError(const std::string &text)
{
    CliCommandLine::Result result;
    result.exitCode = ExitCode::kUsage;
    result.error = text + "\nRun with --help for more information.\n";
    return result;
}

} // namespace

namespace CliCommandLine {

Result parse(int argc, const char *const *argv, const std::vector<CliCommandTable::Entry> &commands)
{
    CLI::App app{kDescription, "zoviz-cli"};
    // Options are "--name" everywhere: on Windows too, an argument that starts with '/' is a path
    // ("/fw/motor.bin", on the current drive), not an option. Subcommands take this over.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    // --verbose may stand anywhere, also after a subcommand.
    app.fallthrough();
    bool verbose = false;
    app.set_version_flag("-V,--version", ProgramVersion::line(QStringLiteral("zoviz-cli")).toStdString(),
                         "Print the program's name and version, and exit");
    app.add_flag("-v,--verbose", verbose,
                 "Show the core's numbered log (frames, upgrade steps, file checks) on standard error");
    // Every help text ends with the exit codes: each subcommand takes its parent's footer when made.
    app.footer(ExitCode::kDescription);
    const Declared declared = declareAll(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        return parseError(app, error);
    }
    for (const auto &[subcommand, command] : declared) {
        if (!subcommand->parsed())
            continue;
        const std::string problem = command->check();
        if (!problem.empty())
            return usageError(problem);
        Result result;
        result.command = command;
        result.name = subcommand->get_name();
        if (subcommand->get_parent() != &app)
            result.name = subcommand->get_parent()->get_name() + " " + result.name;
        result.verbose = verbose;
        return result;
    }
    // require_subcommand has made sure one of them was chosen.
    return usageError("a subcommand is required");
}

} // namespace CliCommandLine
