#pragma once

#include <string>

namespace CLI {
class App;
} // namespace CLI

// One subcommand of zoviz-cli, whole: it declares its options to CLI11, checks after parsing what
// CLI11 cannot (what depends on several options, values it reads itself), and runs.
//
// CLI11 writes the values it parses into the command's own fields, so a command stays where it
// was made (the table holds it) until it has run.
class CliCommand
{
public:
    CliCommand() = default;
    virtual ~CliCommand() = default;
    CliCommand(const CliCommand &) = delete;
    CliCommand &operator=(const CliCommand &) = delete;

    // Adds the subcommand, with its name, help text and options, to parent; returns it.
    virtual CLI::App *declare(CLI::App &parent) = 0;
    // After a parse that chose this command: the text of a usage error, or nothing.
    virtual std::string check() { return {}; }
    // The exit code (process/ExitCode.h).
    virtual int run() const = 0;
};
