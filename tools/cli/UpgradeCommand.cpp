/*
 * Declares the upgrade subcommand's options into one UpgradeOptions, checks what the parser's own
 * rules do not, and runs a Station with them. declare() adds what is flashed: --port, --id and
 * FILE, or --plan, which the parser refuses beside any of those three. declareRun() adds the run's
 * deadlines and outputs, and declareWatch() the hands-free options, each of which needs --watch.
 * check() returns an empty string when the options fit together and otherwise the message. run()
 * gives the options to a Station and returns its exit code.
 */
#include "UpgradeCommand.h"

#include <set>

#include <CLI/CLI.hpp>

#include "Station.h"
#include "protocol/ReplyText.h"

CLI::App *UpgradeCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand(
        "upgrade",
        "Send a firmware image (.bin, or .enc decrypted in memory) to controllers: on each line in "
        "turn, on all lines at once");
    // Each --port takes a single value, so every further line needs --port again.
    CLI::Option *ports =
        command
            ->add_option("--port", m_options.ports,
                         "A serial port (name such as ttyUSB0, or path) or tcp://HOST:PORT; give --port "
                         "once per line: every line gets the same --id list")
            ->allow_extra_args(false);
    CommonOptions::refuseEmpty(ports);
    // Commas split one argument: "--id 1,2,3" gives three IDs, each from 0 to 254.
    CLI::Option *ids = command->add_option("--id", m_options.ids, "Receiver IDs, in order: N or N,N,...")
                           ->delimiter(',')
                           // One argument per --id, so that FILE after a list is not taken for another ID.
                           ->allow_extra_args(false)
                           ->check(CLI::Range(0, 254));
    CLI::Option *file = CommonOptions::refuseEmpty(
        command->add_option("FILE", m_options.file, "The firmware image: .bin, or an encrypted .enc"));
    CommonOptions::refuseEmpty(
        command
            ->add_option(
                "--plan", m_options.planFile,
                "A station's plan instead of --port, --id and FILE: CSV lines port,id,image or a JSON array "
                "of {\"port\", \"id\", \"image\"}; image paths are taken from the plan's folder")
            ->excludes(ports)
            ->excludes(ids)
            ->excludes(file));
    declareRun(*command);
    return command;
}

std::string UpgradeCommand::check()
{
    // Required only without a plan; with a plan the parser leaves all three empty.
    if (m_options.planFile.empty()) {
        if (m_options.ports.empty())
            return "upgrade: --port is required (or --plan)";
        if (m_options.ids.empty())
            return "upgrade: --id is required (or --plan)";
        if (m_options.file.empty())
            return "upgrade: FILE is required (or --plan)";
    }
    // "--id 3,5,3" gives a set of 2 against 3 IDs, so it is refused. With a plan no IDs are given,
    // so this passes.
    const std::set<int> distinct(m_options.ids.begin(), m_options.ids.end());
    if (distinct.size() != m_options.ids.size())
        return "--id: each controller may be listed once";
    // Parsed only to refuse a malformed version here, before any port is opened; the parsed value
    // is not kept.
    uint32_t version = 0;
    if (!m_options.expectApp.empty() &&
        !ReplyText::parseVersion(QString::fromStdString(m_options.expectApp), version))
        return "--expect-app: expected a version like 2.4.0.0, not \"" + m_options.expectApp + "\"";
    return {};
}

int UpgradeCommand::run() const
{
    Station station(m_options);
    return station.run();
}

// How the station runs and reports, after what it flashes.
void UpgradeCommand::declareRun(CLI::App &command)
{
    CommonOptions::addTimeout(command, m_options.timeoutMs);
    command
        .add_option("--resends", m_options.resends,
                    "How often one frame is sent again (no answer, or a refused chunk) before the upgrade of "
                    "that controller fails")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    command
        .add_option(
            "--wait", m_options.versionWaitMs,
            "Milliseconds to await each controller's versions, before its line starts and after it took "
            "its image")
        ->check(CLI::Range(1, CommonOptions::kMaxMilliseconds))
        ->capture_default_str();
    // The ceiling is kMaxMilliseconds / 1000, so the longest allowed wait in seconds stays within
    // the millisecond limit.
    command
        .add_option("--port-wait", m_options.portWaitSeconds,
                    "Seconds a line waits for its port when it is lost (a cable knocked out): when it comes "
                    "back, the controller it cut starts over from chunk 0 and the line goes on; 0: give up "
                    "at once")
        ->check(CLI::Range(0, CommonOptions::kMaxMilliseconds / 1000))
        ->capture_default_str();
    CLI::Option *expect = CommonOptions::refuseEmpty(command.add_option(
        "--expect-app", m_options.expectApp,
        "The application version (e.g. 2.4.0.0) each controller must report after its upgrade; "
        "another one, or none, is the result wrong-version"));
    // Refused without --expect-app, since "current" is judged against that version.
    command
        .add_flag("--skip-current", m_options.skipCurrent,
                  "Leave controllers that report the --expect-app version before their turn as they are "
                  "(result current): a plan run again flashes only what is left")
        ->needs(expect);
    CommonOptions::refuseEmpty(command.add_option(
        "--report", m_options.reportFile,
        "Also write a JSON report: per controller its port, ID, image and MD5, times, resends, "
        "result and versions"));
    CommonOptions::addJson(command, m_options.json,
                           "Print each controller's record as one JSON object per line");
    declareWatch(command);
}

// Hands-free: the lines stay open, and each controller is flashed as it is plugged in.
void UpgradeCommand::declareWatch(CLI::App &command)
{
    CLI::Option *watch = command.add_flag(
        "--watch", m_options.watch,
        "Hands-free: keep every line open, ask who is there every --watch-every ms, and flash each motor "
        "controller of the --id list (or the plan) as it is plugged in, once per controller (known by line, "
        "ID and CPU identifier); with --expect-app, one that runs that version is left as it is (current). "
        "Each result is printed and written to the --report at once; the run goes on until Ctrl-C or "
        "--watch-count results");
    // At least 50 ms between two queries on a line.
    command
        .add_option("--watch-every", m_options.watchEveryMs,
                    "Milliseconds between two version queries on a line (paused while it flashes)")
        ->check(CLI::Range(50, CommonOptions::kMaxMilliseconds))
        ->capture_default_str()
        ->needs(watch);
    command
        .add_option("--watch-retries", m_options.watchRetries,
                    "How often a controller whose flash failed is flashed again while it stays plugged in; "
                    "unplugged and plugged back, it is flashed afresh")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str()
        ->needs(watch);
    // No default is shown: 0 means until a signal, and the range starts at 1, so 0 cannot be given
    // explicitly.
    command
        .add_option("--watch-count", m_options.watchCount,
                    "End the run after N results (flashes ended and controllers found current); flashes in "
                    "progress end first")
        ->check(CLI::Range(1, 1000000))
        ->needs(watch);
    command.add_flag("--bell", m_options.bell, "Ring the terminal's bell at each result")->needs(watch);
}
