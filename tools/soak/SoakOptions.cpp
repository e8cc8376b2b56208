/*
 * Builds a CLI11 parser that writes straight into the fields of SoakOptions, and collects every
 * argument after "--" as the fault plan. A parse error or a help request becomes output text,
 * error text and an exit code instead of a run; only a full parse sets run. Range checks keep
 * upgrades within 1 to 1000000 and controllers within 1 to 16, and --logs must name an existing
 * directory.
 */
#include "SoakOptions.h"

#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

namespace {

const char *kDescription =
    "zoviz-window-soak: many firmware upgrades in a row through the real window, offscreen, against one\n"
    "zoviz-sim with the fault plan given after \"--\". Images are random (1 byte to 24 KiB, one in five\n"
    "sent as an .enc file), made from the seed, and go to the line's controllers in turn. Prints the\n"
    "figures; exits 1 on a hang, a wrong image, a failure without a reason, memory that grew by more\n"
    "than 2 MB, or a run in which no upgrade completed.";

constexpr int kUsageError = 2;

} // namespace

SoakOptions::Parsed SoakOptions::parse(int argc, const char *const *argv, SoakOptions *options)
{
    CLI::App app{kDescription, "zoviz-window-soak"};
    std::string logs;
    std::vector<std::string> faults;
    app.add_option("--upgrades", options->upgrades, "Upgrades in the run")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str()
        ->type_name("N");
    app.add_option("--seed", options->seed, "Seed of the images and of the simulator's faults")
        ->capture_default_str()
        ->type_name("N");
    app.add_option("--controllers", options->controllers, "Controllers on the line, IDs 1 to N")
        ->check(CLI::Range(1, 16))
        ->capture_default_str()
        ->type_name("N");
    app.add_option("--logs", logs, "Keep the simulator's log and every failed upgrade's lines in DIR")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    app.add_option("faults", faults, "zoviz-sim options of the fault plan, after \"--\"")->type_name("");
    // With positionals at the end, everything after the first positional, such as zoviz-sim's own
    // options after "--", is taken as fault-plan arguments rather than parsed as options.
    app.positionals_at_end();

    Parsed parsed;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        std::ostringstream out;
        std::ostringstream err;
        // app.exit() writes the help or the error message into the two streams. A --help request
        // carries the Success exit code and leaves with 0; any other error leaves with 2.
        app.exit(error, out, err);
        parsed.output = out.str();
        parsed.error = err.str();
        parsed.exitCode =
            error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kUsageError;
        return parsed;
    }
    // logDirectory and faults pass through local std::string values, so they are set only after a
    // successful parse.
    options->logDirectory = QString::fromStdString(logs);
    for (const std::string &fault : faults)
        options->faults << QString::fromStdString(fault);
    parsed.run = true;
    return parsed;
}
