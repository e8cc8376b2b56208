/*
 * Declares the options that several subcommands share on a CLI11 subcommand, binding each to a
 * variable the caller owns, which CLI11 fills while parsing. Most functions return the CLI11
 * option, so a caller can add checks of its own.
 */
#include "CommonOptions.h"

#include <CLI/CLI.hpp>

namespace CommonOptions {

CLI::Option *refuseEmpty(CLI::Option *option)
{
    return option->check(CLI::Validator(
        [](const std::string &value) {
            // An empty string from the validator lets the value pass; any other text becomes
            // CLI11's error message, so --port "" is refused.
            return value.empty() ? std::string("an empty value names nothing") : std::string();
        },
        std::string(), "NotEmpty"));
}

CLI::Option *addPort(CLI::App &command, std::string &port)
{
    return refuseEmpty(
        command
            .add_option("--port", port,
                        "The serial port: a name such as ttyUSB0, a path such as /dev/ttyUSB0 or ./line, or "
                        "a serial device server's TCP port as tcp://HOST:PORT")
            ->required());
}

CLI::Option *addOneId(CLI::App &command, int &id)
{
    return command.add_option("--id", id, "Receiver ID of the controller (0 to 254)")
        ->required()
        ->check(CLI::Range(0, 254));
}

CLI::Option *addTimeout(CLI::App &command, int &timeoutMs)
{
    return command.add_option("--timeout", timeoutMs, "Milliseconds to wait for each answer")
        ->check(CLI::Range(1, kMaxMilliseconds))
        ->capture_default_str();
}

void addJson(CLI::App &command, bool &json, const char *what)
{
    command.add_flag("--json", json, what);
}

CLI::Option *addInRange(CLI::App &command, const std::string &name, int &value, const std::string &what,
                        ParameterRules::Range range)
{
    const std::string rangeText = std::to_string(range.minimum) + " to " + std::to_string(range.maximum);
    // With a range of 0 to 100 and what "Current limit", the help reads "Current limit, 0 to 100";
    // an empty what leaves only "0 to 100".
    return command.add_option(name, value, what.empty() ? rangeText : what + ", " + rangeText)
        ->check(CLI::Range(range.minimum, range.maximum));
}

CLI::Option *markWhenGiven(CLI::Option *option, bool *given)
{
    // Not option->count() when the command runs: the option belongs to the parser, which is
    // gone by then.
    return option->each([given](const std::string &) { *given = true; });
}

} // namespace CommonOptions
