#include "CliCommandLine.h"

#include <set>
#include <sstream>

#include <CLI/CLI.hpp>

#include "ExitCode.h"
#include "NumberText.h"
#include "protocol/ParameterRules.h"

namespace {

constexpr int kMaxMilliseconds = 3600000;

const char *kDescription =
    "zoviz-cli: scripted flashing, configuration and firmware files for the motor speed controllers\n"
    "on the serial device network. It speaks the window's protocol and prints the window's lines.";

// Fields of `params set` that are bound to plain values and become optional afterwards.
struct ParameterInputs
{
    int motorCode = 0;
    int motorId = 0;
    int currentLimit = 0;
    int voltageLimit = 0;
    int speedLimit = 0;
    std::string direction;
    std::string stallProtection;
    CLI::Option *motorCodeOption = nullptr;
    CLI::Option *motorIdOption = nullptr;
    CLI::Option *currentOption = nullptr;
    CLI::Option *voltageOption = nullptr;
    CLI::Option *speedOption = nullptr;
    CLI::Option *directionOption = nullptr;
    CLI::Option *stallOption = nullptr;
};

template <typename T> void takeIfGiven(const CLI::Option *option, const T &value, std::optional<T> &target)
{
    if (option != nullptr && option->count() > 0)
        target = value;
}

CLI::Option *addPort(CLI::App *command, CliOptions &options)
{
    return command
        ->add_option("--port", options.port,
                     "The serial port: a name such as ttyUSB0, or a path such as /dev/ttyUSB0 or ./line")
        ->required();
}

CLI::Option *addOneId(CLI::App *command, int &id)
{
    return command->add_option("--id", id, "Receiver ID of the controller (0 to 254)")
        ->required()
        ->check(CLI::Range(0, 254));
}

CLI::Option *addTimeout(CLI::App *command, CliOptions &options)
{
    return command->add_option("--timeout", options.timeoutMs, "Milliseconds to wait for each answer")
        ->check(CLI::Range(1, kMaxMilliseconds))
        ->capture_default_str();
}

void addJson(CLI::App *command, CliOptions &options, const char *what)
{
    command->add_flag("--json", options.json, what);
}

// "A,B" into two bytes.
bool parseSelectors(const std::string &text, CliOptions &options)
{
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    uint64_t first = 0;
    uint64_t second = 0;
    if (!NumberText::parse(text.substr(0, comma), 0, 255, &first) ||
        !NumberText::parse(text.substr(comma + 1), 0, 255, &second))
        return false;
    options.selector1 = static_cast<uint8_t>(first);
    options.selector2 = static_cast<uint8_t>(second);
    return true;
}

std::string rangeText(ParameterRules::Range range)
{
    return std::to_string(range.minimum) + " to " + std::to_string(range.maximum);
}

CLI::Range rangeCheck(ParameterRules::Range range)
{
    return CLI::Range(range.minimum, range.maximum);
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

Result parse(int argc, const char *const *argv, CliOptions &options)
{
    CLI::App app{kDescription, "zoviz-cli"};
    app.require_subcommand(1);
    // --verbose may stand anywhere, also after a subcommand.
    app.fallthrough();
    app.add_flag("-v,--verbose", options.verbose,
                 "Show the core's numbered log (frames, upgrade steps, file checks) on standard error");

    CLI::App *ports = app.add_subcommand("ports", "List the serial ports present: port name, friendly name "
                                                  "(with the paths in ZOVIZ_EXTRA_PORTS)");
    addJson(ports, options, "Print a JSON array");

    CLI::App *version = app.add_subcommand(
        "version", "Ask every device on the line for its versions; one line per answering device");
    addPort(version, options);
    version->add_option("--wait", options.waitMs, "Milliseconds to collect answers")
        ->check(CLI::Range(1, kMaxMilliseconds))
        ->capture_default_str();
    addJson(version, options, "Print a JSON array");

    std::vector<int> upgradeIds;
    std::string upgradeFile;
    CLI::App *upgrade = app.add_subcommand(
        "upgrade",
        "Send a firmware image (.bin, or .enc decrypted in memory) to controllers: on each line in "
        "turn, on all lines at once");
    CLI::Option *upgradePorts =
        upgrade
            ->add_option("--port", options.ports,
                         "A serial port (name such as ttyUSB0, or path); give --port once per line: every "
                         "line gets the same --id list")
            ->allow_extra_args(false);
    CLI::Option *idOption =
        upgrade->add_option("--id", upgradeIds, "Receiver IDs, in order: N or N,N,...")
            ->delimiter(',')
            // One argument per --id, so that FILE after a list is not taken for another ID.
            ->allow_extra_args(false)
            ->check(CLI::Range(0, 254));
    CLI::Option *fileOption =
        upgrade->add_option("FILE", upgradeFile, "The firmware image: .bin, or an encrypted .enc");
    CLI::Option *planOption = upgrade->add_option(
        "--plan", options.planFile,
        "A station's plan instead of --port, --id and FILE: CSV lines port,id,image or a JSON array of "
        "{\"port\", \"id\", \"image\"}; image paths are taken from the plan's folder");
    planOption->excludes(upgradePorts)->excludes(idOption)->excludes(fileOption);
    addTimeout(upgrade, options);
    upgrade
        ->add_option("--resends", options.resends,
                     "How often one frame is sent again (no answer, or a refused chunk) before the "
                     "upgrade of that controller fails")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    upgrade
        ->add_option("--wait", options.versionWaitMs,
                     "Milliseconds to await each controller's versions, before its line starts and after it "
                     "took its image")
        ->check(CLI::Range(1, kMaxMilliseconds))
        ->capture_default_str();
    upgrade->add_option(
        "--report", options.reportFile,
        "Also write a JSON report: per controller its port, ID, image and MD5, times, resends, "
        "result and versions");
    addJson(upgrade, options, "Print each controller's record as one JSON object per line");

    CLI::App *params = app.add_subcommand("params", "Read or write a controller's parameter record");
    params->require_subcommand(1);
    int paramsGetId = 0;
    CLI::App *paramsGet = params->add_subcommand("get", "Print the parameter record");
    addPort(paramsGet, options);
    addOneId(paramsGet, paramsGetId);
    addTimeout(paramsGet, options);
    addJson(paramsGet, options, "Print the record as JSON (params set --from takes it back)");

    int paramsSetId = 0;
    ParameterInputs inputs;
    CLI::App *paramsSet = params->add_subcommand(
        "set", "Write the parameter record; fields not given come from --from, or else from the controller");
    addPort(paramsSet, options);
    addOneId(paramsSet, paramsSetId);
    addTimeout(paramsSet, options);
    paramsSet->add_option("--from", options.fromFile, "A record saved with params get --json");
    const std::vector<int> labels(ParameterRules::kMotorCodeLabels.begin(),
                                  ParameterRules::kMotorCodeLabels.end());
    inputs.motorCodeOption =
        paramsSet
            ->add_option("--motor-code", inputs.motorCode, ParameterRules::motorCodeLabelList().toStdString())
            ->check(CLI::IsMember(labels));
    inputs.motorIdOption =
        paramsSet
            ->add_option("--motor-id", inputs.motorId, "Motor ID, " + rangeText(ParameterRules::kMotorId))
            ->check(rangeCheck(ParameterRules::kMotorId));
    inputs.currentOption =
        paramsSet->add_option("--current-limit", inputs.currentLimit, rangeText(ParameterRules::kLimit))
            ->check(rangeCheck(ParameterRules::kLimit));
    inputs.voltageOption =
        paramsSet->add_option("--voltage-limit", inputs.voltageLimit, rangeText(ParameterRules::kLimit))
            ->check(rangeCheck(ParameterRules::kLimit));
    inputs.speedOption =
        paramsSet->add_option("--speed-limit", inputs.speedLimit, rangeText(ParameterRules::kLimit))
            ->check(rangeCheck(ParameterRules::kLimit));
    inputs.directionOption =
        paramsSet->add_option("--direction", inputs.direction, "ccw (counter-clockwise) or cw (clockwise)")
            ->check(CLI::IsMember({"ccw", "cw"}));
    inputs.stallOption = paramsSet->add_option("--stall-protection", inputs.stallProtection, "on or off")
                             ->check(CLI::IsMember({"on", "off"}));

    int exchangeId = 0;
    int current = 0;
    int speed = 0;
    CLI::App *exchange = app.add_subcommand(
        "exchange", "Send a current or speed set-point and print the run data the controller answers");
    addPort(exchange, options);
    addOneId(exchange, exchangeId);
    CLI::Option *currentOption =
        exchange
            ->add_option("--current", current,
                         "Current-loop set-point, " + rangeText(ParameterRules::kSetPoint))
            ->check(rangeCheck(ParameterRules::kSetPoint));
    CLI::Option *speedOption =
        exchange
            ->add_option("--speed", speed, "Speed-loop set-point, " + rangeText(ParameterRules::kSetPoint))
            ->check(rangeCheck(ParameterRules::kSetPoint));
    currentOption->excludes(speedOption);
    CLI::Option *everyOption =
        exchange->add_option("--every", options.everyMs, "Repeat on this period in milliseconds")
            ->check(CLI::Range(1, kMaxMilliseconds));
    exchange
        ->add_option("--count", options.count, "Number of exchanges with --every (default: until stopped)")
        ->check(CLI::Range(1, 1000000000))
        ->needs(everyOption);
    exchange->add_option("--csv", options.csvFile, "Also write every answer, time-stamped, to this CSV file");
    addTimeout(exchange, options);
    addJson(exchange, options, "Print each answer as one JSON object per line");

    CLI::App *enc = app.add_subcommand("enc", "Encrypted firmware files (.enc)");
    enc->require_subcommand(1);
    CLI::App *encInfo = enc->add_subcommand("info", "Show the header, the sizes and whether the checks hold");
    encInfo->add_option("FILE", options.file, "The .enc file")->required();
    addJson(encInfo, options, "Print a JSON object");
    CLI::App *encVerify = enc->add_subcommand("verify", "Check the header CRC16 and the file MD5");
    encVerify->add_option("FILE", options.file, "The .enc file")->required();
    CLI::App *encDecrypt = enc->add_subcommand("decrypt", "Write the plain image of an .enc file");
    encDecrypt->add_option("FILE", options.file, "The .enc file")->required();
    encDecrypt->add_option("OUT", options.output, "The plain image to write")->required();
    std::string selectors = "0,0";
    std::string callerValue = "0";
    CLI::App *encEncrypt = enc->add_subcommand("encrypt", "Write FILE.bin.enc from a plain image FILE.bin");
    encEncrypt->add_option("FILE", options.file, "The plain image; its name must end in .bin")->required();
    encEncrypt->add_option("--type", options.encryptType, "0: stored plain, 1: AES-128, chunk by chunk")
        ->check(CLI::IsMember({0, 1}))
        ->capture_default_str();
    encEncrypt->add_option("--selectors", selectors, "Key selector bytes A,B (stored in the header)")
        ->capture_default_str();
    encEncrypt->add_option("--caller-value", callerValue, "32-bit value stored in the header")
        ->capture_default_str();

    // Every help text ends with the exit codes.
    app.footer(ExitCode::kDescription);
    for (CLI::App *command : {ports, version, upgrade, params, paramsGet, paramsSet, exchange, enc, encInfo,
                              encVerify, encDecrypt, encEncrypt})
        command->footer(ExitCode::kDescription);

    Result result;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &error) {
        std::ostringstream out;
        std::ostringstream err;
        app.exit(error, out, err);
        result.output = out.str();
        result.error = err.str();
        // CLI11's own codes differ by kind of mistake; here every mistake is a usage error.
        result.exitCode = error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)
                              ? ExitCode::kSuccess
                              : ExitCode::kUsage;
        return result;
    }

    if (ports->parsed()) {
        options.command = CliOptions::Command::Ports;
    } else if (version->parsed()) {
        options.command = CliOptions::Command::Version;
    } else if (upgrade->parsed()) {
        options.command = CliOptions::Command::Upgrade;
        if (options.planFile.empty()) {
            if (options.ports.empty())
                return usageError("upgrade: --port is required (or --plan)");
            if (upgradeIds.empty())
                return usageError("upgrade: --id is required (or --plan)");
            if (upgradeFile.empty())
                return usageError("upgrade: FILE is required (or --plan)");
        }
        const std::set<int> distinct(upgradeIds.begin(), upgradeIds.end());
        if (distinct.size() != upgradeIds.size())
            return usageError("--id: each controller may be listed once");
        options.ids = upgradeIds;
        options.file = upgradeFile;
    } else if (paramsGet->parsed()) {
        options.command = CliOptions::Command::ParamsGet;
        options.ids = {paramsGetId};
    } else if (paramsSet->parsed()) {
        options.command = CliOptions::Command::ParamsSet;
        options.ids = {paramsSetId};
        takeIfGiven(inputs.motorCodeOption, inputs.motorCode, options.motorCode);
        takeIfGiven(inputs.motorIdOption, inputs.motorId, options.motorId);
        takeIfGiven(inputs.currentOption, inputs.currentLimit, options.currentLimit);
        takeIfGiven(inputs.voltageOption, inputs.voltageLimit, options.voltageLimit);
        takeIfGiven(inputs.speedOption, inputs.speedLimit, options.speedLimit);
        takeIfGiven(inputs.directionOption, inputs.direction, options.direction);
        takeIfGiven(inputs.stallOption, inputs.stallProtection, options.stallProtection);
    } else if (exchange->parsed()) {
        options.command = CliOptions::Command::Exchange;
        options.ids = {exchangeId};
        takeIfGiven(currentOption, current, options.current);
        takeIfGiven(speedOption, speed, options.speed);
        if (!options.current && !options.speed)
            return usageError("exchange: one of --current or --speed is required");
    } else if (encInfo->parsed()) {
        options.command = CliOptions::Command::EncInfo;
    } else if (encVerify->parsed()) {
        options.command = CliOptions::Command::EncVerify;
    } else if (encDecrypt->parsed()) {
        options.command = CliOptions::Command::EncDecrypt;
    } else if (encEncrypt->parsed()) {
        options.command = CliOptions::Command::EncEncrypt;
        if (!parseSelectors(selectors, options))
            return usageError("--selectors: expected two bytes A,B from 0 to 255 (decimal or 0x..), not \"" +
                              selectors + "\"");
        uint64_t value = 0;
        if (!NumberText::parse(callerValue, 0, 0xFFFFFFFFu, &value))
            return usageError(
                "--caller-value: expected a number from 0 to 4294967295 (decimal or 0x..), not \"" +
                callerValue + "\"");
        options.callerValue = static_cast<uint32_t>(value);
    }
    result.run = true;
    return result;
}

} // namespace CliCommandLine
