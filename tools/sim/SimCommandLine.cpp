/*
 * Reads the simulator's command line with CLI11, turns it into SimOptions, and hands those to a
 * DeviceSimulator. parse() lets CLI11 check ranges and fill the plain fields, and collects the
 * lists as text. convert() then checks those lists in a fixed order, --devices first, since
 * --silent and --version are checked against it; --flashed-app and --bench are checked after that.
 * Result carries the exit code and the texts for standard output and standard error, and run is
 * set only when every check passed. apply() adds the listed devices and sets the line-wide
 * settings, the reply faults and the setup that every later board gets.
 */
#include "sim/SimCommandLine.h"

#include "sim/AdapterHold.h"
#include "sim/BenchReader.h"
#include "sim/DeviceSimulator.h"
#include "sim/MotorResponse.h"
#include "sim/RunDataModel.h"

#include "process/ProgramVersion.h"
#include "protocol/ReplyText.h"

#include <QStringList>

#include <CLI/CLI.hpp>

#include <sstream>

namespace {

// Exit code of every usage mistake, whether found by CLI11 or by the checks after it.
constexpr int kUsageError = 2;

// Help text shown after the options; parse() appends the run data and motor models' own
// descriptions to it.
const char *kFooter =
    "\nEach device is a motor speed controller (device type 9) that answers frames addressed to\n"
    "type 9 and its ID, and the broadcast to 255/255: versions, the upgrade (request, chunks in\n"
    "order, end frame checked against the MD5 of the received image), the parameter record\n"
    "(check returns it, set replaces it and answers the motor code) and the data exchange.\n"
    "Default versions of device N: loader 1.0.0.N, app 2.3.0.N, CPU ID C0-DE-00-N.\n"
    "Refusals answer with recode 1 (on command), 2 (too large), 3 (encrypt type), 4 (no\n"
    "transfer), 5 (chunk out of order), 6 (payload too short), 7 (MD5 differs), 8 (incomplete).\n\n"
    "Replies are numbered from 1 in the order the devices produce them (for --drop, --corrupt).\n"
    "--refuse-request and --refuse-end count per device; --unplug-after-chunk acts once.\n"
    "The --refuse-*-rate chances act on what a device would accept, each device drawing from\n"
    "its own generator seeded with --seed; a refused chunk is not stored.\n"
    "--adapter-latency holds the replies after the line's pacing, as the PC's USB-serial adapter\n"
    "would: a reply of a few bytes reaches the PC MS after its first byte left the controller.\n"
    "Every frame received and sent, and every fault, is logged on standard error, one line each.\n"
    "The first line on standard output is the path to open; a new line follows each plug-in.\n"
    "--tcp serves the line on 127.0.0.1:PORT as a serial device server does (raw TCP), one\n"
    "client at a time: a second one reads one line of refusal and is closed. Without --link or\n"
    "--port it is the only way in, and the first line on standard output is tcp://127.0.0.1:PORT;\n"
    "beside a pseudo-terminal or a device, that line follows the path. Each client gets the\n"
    "answers to its own requests; the faults and the pacing act on every way in alike.\n\n"
    "With --bench the line starts with no devices, and the commands of FILE (- for standard\n"
    "input; a FIFO too), one a line, plug controllers in and pull them out while it runs:\n"
    "  plug ID [cpu=C0-DE-00-07] [app=2.3.0.1] [loader=1.0.0.7] [flashed-app=2.4.0.0]\n"
    "          [boot=MS] [type=N] [refuse=request|chunk|end[,...]]\n"
    "          [pull-after-chunk=N [replug-after=MS]]\n"
    "  pull ID [type=N]\n"
    "  wait MS       the commands after it run MS later\n"
    "A controller plugged in is a board known by its CPU ID (default C0-DE-00-ID): it hears\n"
    "nothing for boot=MS (default 300), nor for as long again once it accepted an image (it\n"
    "restarts); pulled out, it loses the transfer in progress and what it had still to send, and\n"
    "plugged in again, under any ID, it comes back with the image it stored (--store writes it as\n"
    "DIR/cpu-<CPU ID>.bin). pull-after-chunk=N pulls it out once it took chunk N, the\n"
    "acknowledgement lost; replug-after=MS plugs it back in. A device of another type (type=1: a\n"
    "main controller) answers the version query only. The line-wide settings (--capacity, the\n"
    "refusals, --flashed-app, --motor-lag) apply to every board. Blank lines and # comments are\n"
    "ignored; a line that cannot run is told on standard error as FILE:LINE, and skipped. After\n"
    "the last line the line runs on with what is plugged in. For example:\n"
    "  plug 1 flashed-app=2.4.0.0     # a board to flash, C0-DE-00-01\n"
    "  wait 45000\n"
    "  pull 1\n"
    "  plug 1 cpu=C0DE0002 app=2.4.0.0 # another board, flashed already\n\n";

// Gives messages such as "--drop: expected reply numbers from 1 up".
QString fail(const QString &option, const QString &reason)
{
    return QStringLiteral("%1: %2").arg(option, reason);
}

using SimCommandLine::parseCpuId;
using SimCommandLine::parseInteger;

// "1,2,5" into numbers in [minimum, maximum], each once.
bool parseList(const std::string &text, qint64 minimum, qint64 maximum, std::vector<qint64> &values)
{
    // Example with [0, 254]: "1,2,5" gives 1, 2 and 5; "1,1" fails on the repeat; "1,,2" and "300"
    // fail on a part that is not a number in range. values is cleared first, so a failure leaves
    // only the numbers read before it.
    values.clear();
    const QStringList parts = QString::fromStdString(text).split(QLatin1Char(','));
    for (const QString &part : parts) {
        qint64 value = 0;
        if (!parseInteger(part, minimum, maximum, value))
            return false;
        for (const qint64 seen : values) {
            if (seen == value)
                return false;
        }
        values.push_back(value);
    }
    return !values.empty();
}

// Converts the texts CLI11 collected into options; the empty text when all is well.
QString convert(const std::string &devices, const std::string &corrupt, const std::string &drop,
                const std::string &silent, const std::vector<std::string> &refuseChunks,
                const std::vector<std::string> &versions, SimOptions &options)
{
    std::vector<qint64> values;
    // --devices always has text (default "1") and is converted first, because isDevice below reads
    // options.devices to judge --silent and --version.
    if (!parseList(devices, 0, 254, values))
        return fail(QStringLiteral("--devices"),
                    QStringLiteral("expected distinct device IDs from 0 to 254 separated by commas"));
    options.devices.clear();
    for (const qint64 value : values)
        options.devices.push_back(static_cast<uint8_t>(value));

    const auto isDevice = [&options](qint64 id) {
        for (const uint8_t device : options.devices) {
            if (device == id)
                return true;
        }
        return false;
    };

    if (!corrupt.empty()) {
        if (!parseList(corrupt, 1, 1000000000, values))
            return fail(QStringLiteral("--corrupt"), QStringLiteral("expected reply numbers from 1 up"));
        // The numbers are added to what the sets already hold; a repeat within one list has
        // already failed in parseList.
        options.corruptReplies.insert(values.begin(), values.end());
    }
    if (!drop.empty()) {
        if (!parseList(drop, 1, 1000000000, values))
            return fail(QStringLiteral("--drop"), QStringLiteral("expected reply numbers from 1 up"));
        options.dropReplies.insert(values.begin(), values.end());
    }
    if (!silent.empty()) {
        if (!parseList(silent, 0, 254, values))
            return fail(QStringLiteral("--silent"), QStringLiteral("expected device IDs"));
        for (const qint64 value : values) {
            if (!isDevice(value))
                return fail(QStringLiteral("--silent"),
                            QStringLiteral("device %1 is not on the line").arg(value));
            options.silentDevices.insert(static_cast<uint8_t>(value));
        }
    }
    // Example: "7:3" refuses chunk 7 three times and "7" refuses it once; "7:3:1" fails on its
    // three parts. A chunk named again replaces its earlier count.
    for (const std::string &text : refuseChunks) {
        const QStringList parts = QString::fromStdString(text).split(QLatin1Char(':'));
        qint64 chunk = 0;
        qint64 times = 1;
        if (parts.size() > 2 || !parseInteger(parts.at(0), 0, 0xFFFFFFFFll, chunk) ||
            (parts.size() == 2 && !parseInteger(parts.at(1), 1, 1000000000, times)))
            return fail(QStringLiteral("--refuse-chunk"),
                        QStringLiteral("expected CHUNK or CHUNK:TIMES, not \"%1\"")
                            .arg(QString::fromStdString(text)));
        options.refuseChunks[static_cast<uint32_t>(chunk)] = static_cast<int>(times);
    }
    for (const std::string &text : versions) {
        const QStringList parts = QString::fromStdString(text).split(QLatin1Char(':'));
        qint64 id = 0;
        VersionInfo info;
        if (parts.size() != 4 || !parseInteger(parts.at(0), 0, 254, id) ||
            !ReplyText::parseVersion(parts.at(1), info.loaderVersion) ||
            !ReplyText::parseVersion(parts.at(2), info.appVersion) || !parseCpuId(parts.at(3), info.cpuId))
            return fail(
                QStringLiteral("--version"),
                QStringLiteral("expected ID:LOADER:APP:CPUID like 1:1.0.0.1:2.3.0.1:C0DE0001, not \"%1\"")
                    .arg(QString::fromStdString(text)));
        if (!isDevice(id))
            return fail(QStringLiteral("--version"), QStringLiteral("device %1 is not on the line").arg(id));
        // A later --version for the same ID replaces the earlier one.
        options.versions[static_cast<uint8_t>(id)] = info;
    }
    return QString();
}

} // namespace

namespace SimCommandLine {

bool parseInteger(const QString &text, qint64 minimum, qint64 maximum, qint64 &value)
{
    bool ok = false;
    // Base 10 only, with surrounding spaces allowed: " 42 " is 42, while "0x2A", or a number too
    // large for 64 bits, leaves ok false.
    value = text.trimmed().toLongLong(&ok, 10);
    return ok && value >= minimum && value <= maximum;
}

bool parseCpuId(const QString &text, std::array<uint8_t, 4> &cpuId)
{
    // Dashes may stand anywhere and are dropped, so "C0-DE-00-07" and "C0DE0007" both give the
    // bytes C0, DE, 00, 07. The text fails when it is not eight characters long or when any pair
    // is not a hex number.
    const QString digits = QString(text).remove(QLatin1Char('-'));
    if (digits.size() != 8)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = digits.mid(i * 2, 2).toUInt(&ok, 16);
        if (!ok)
            return false;
        // Bytes are written as they are read, so after a failure cpuId may already hold the first
        // pairs.
        cpuId[static_cast<std::size_t>(i)] = static_cast<uint8_t>(value);
    }
    return true;
}

Result parse(int argc, const char *const *argv, SimOptions &options)
{
    CLI::App app{"zoviz-sim: a line of simulated motor speed controllers on a pseudo-terminal or a TCP port.",
                 "zoviz-sim"};
    // Options are "--name" everywhere: on Windows too, an argument that starts with '/' is a path.
    app.allow_windows_style_options(false);
    app.footer(std::string(kFooter) + RunDataModel::description() + "\n" + MotorResponse::description());

    // The list options are read as text and converted after parsing; "1" is the line when
    // --devices is not given, and capture_default_str() shows it in the help.
    std::string devices = "1";
    std::string link;
    std::string port;
    std::string store;
    std::string corrupt;
    std::string drop;
    std::string silent;
    std::vector<std::string> refuseChunks;
    std::vector<std::string> versions;

    // The Option pointers of --devices, --silent and --version are kept for the excludes() of
    // --bench.
    CLI::Option *devicesOption =
        app.add_option("--devices", devices, "Device IDs on the line, in answering order, e.g. 1,2,5")
            ->capture_default_str()
            ->type_name("LIST");
    app.add_option("--link", link, "Also make PATH a symbolic link to the line (re-pointed on re-plug)")
        ->type_name("PATH");
    app.add_option("--port", port, "Serve this existing serial device instead of a new pseudo-terminal")
        ->type_name("PATH");
    // --tcp, like the other plain numbers, goes straight into options; CLI11 enforces its range
    // before anything else runs.
    app.add_option("--tcp", options.tcpPort,
                   "Serve the line on 127.0.0.1:PORT (0: a free port), alone or beside --link or --port")
        ->check(CLI::Range(0, 65535))
        ->type_name("PORT");
    // CLI::ExistingDirectory refuses a DIR that is not an existing directory before anything is
    // written.
    app.add_option("--store", store,
                   "Write each accepted image to DIR/<id>.bin (a board of --bench: DIR/cpu-<CPU ID>.bin)")
        ->check(CLI::ExistingDirectory)
        ->type_name("DIR");
    app.add_option("--seed", options.seed, "Seed of every random fault (replay a run with the same seed)")
        ->capture_default_str()
        ->type_name("N");
    app.add_flag("--quiet", options.quiet, "No log on standard error");
    app.add_option("--baud", options.baud, "Pace the line: each byte takes 10/B s each way (0: unpaced)")
        ->check(CLI::Range(0, 4000000))
        ->capture_default_str()
        ->type_name("B");
    app.add_option("--adapter-latency", options.adapterLatencyMs,
                   "Hold replies as a USB-serial adapter with this latency timer does: until MS after "
                   "the first byte held, or 62 bytes (0: no hold)")
        ->check(CLI::Range(0, AdapterHold::kMaxLatencyMs))
        ->capture_default_str()
        ->type_name("MS");
    app.add_flag("--split", options.split, "Send each reply in 2 to 4 random pieces");
    app.add_option("--noise", options.noiseMax, "Send 1 to MAX random noise bytes before each reply")
        ->check(CLI::Range(0, 4096))
        ->type_name("MAX");
    app.add_option("--corrupt", corrupt, "Spoil the CRC16 of these replies (numbers from 1), e.g. 1,4")
        ->type_name("LIST");
    app.add_option("--corrupt-rate", options.corruptRate, "Chance to spoil the CRC16 of any reply")
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("P");
    app.add_option("--drop", drop, "Drop these replies (numbers from 1), e.g. 2")->type_name("LIST");
    app.add_option("--drop-rate", options.dropRate, "Chance to drop any reply")
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("P");
    app.add_option("--refuse-request", options.refuseRequests, "Refuse the first N upgrade requests")
        ->check(CLI::Range(0, 1000000000))
        ->type_name("N");
    // --refuse-chunk may be given many times; each text is checked in convert().
    app.add_option("--refuse-chunk", refuseChunks,
                   "Refuse chunk CHUNK TIMES times (default 1): CHUNK[:TIMES]")
        ->type_name("CHUNK[:TIMES]");
    app.add_option("--refuse-end", options.refuseEnds, "Refuse the first N end frames")
        ->check(CLI::Range(0, 1000000000))
        ->type_name("N");
    app.add_option("--refuse-request-rate", options.refuseRequestRate,
                   "Chance to refuse any upgrade request a device would accept")
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("P");
    app.add_option("--refuse-chunk-rate", options.refuseChunkRate,
                   "Chance to refuse any chunk a device would accept (the PC sends it again)")
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("P");
    app.add_option("--refuse-end-rate", options.refuseEndRate,
                   "Chance to refuse any end frame a device would accept")
        ->check(CLI::Range(0.0, 1.0))
        ->type_name("P");
    CLI::Option *silentOption =
        app.add_option("--silent", silent, "These devices answer nothing, e.g. 2")->type_name("LIST");
    // The range is checked in 64 bits so that 0xFFFFFFFF fits, and the later cast to uint32_t in
    // apply() keeps every accepted value.
    app.add_option("--unplug-after-chunk", options.unplugAfterChunk,
                   "Close the line once chunk N is taken in (its acknowledgement is lost), then plug back in")
        ->check(CLI::Range(int64_t(0), int64_t(0xFFFFFFFFll)))
        ->type_name("N");
    app.add_option("--unplug-delay", options.unplugDelayMs, "Milliseconds out of the line when unplugged")
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str()
        ->type_name("MS");
    app.add_option("--capacity", options.capacity, "Largest image a device takes, in bytes")
        ->check(CLI::Range(uint32_t(0), SimDevice::kMaxCapacity))
        ->capture_default_str()
        ->type_name("BYTES");
    // --version names a device's versions; the program's own is -V.
    app.set_version_flag("-V", ProgramVersion::line(QStringLiteral("zoviz-sim")).toStdString(),
                         "Print the program's name and version, and exit");
    // --version may be given many times; each text is collected into versions.
    CLI::Option *versionOption =
        app.add_option("--version", versions,
                       "Versions of a device: ID:LOADER:APP:CPUID, e.g. 2:1.0.0.7:3.1.4.1:AABBCCDD")
            ->type_name("ID:LOADER:APP:CPUID");
    app.add_option("--motor-lag", options.motorLagMs,
                   "Run data follows the set-point along a first-order lag of MS (0: at once)")
        ->check(CLI::Range(0, 3600000))
        ->capture_default_str()
        ->type_name("MS");
    // Read as text and parsed into flashedAppVersion after the other checks; left empty, the
    // option is not set.
    std::string flashedApp;
    app.add_option("--flashed-app", flashedApp,
                   "Application version a device reports once it stored an image, e.g. 2.4.0.0 (default: "
                   "its version stays)")
        ->type_name("APP");
    // The bench plugs in every device there is: the options that name devices on the line from
    // the start do not go with it.
    std::string bench;
    // CLI11 refuses --bench together with --devices, --silent or --version given on the command
    // line. The default of --devices does not count, and the device list is cleared below once the
    // bench file checks out.
    app.add_option("--bench", bench,
                   "Start with no devices; the commands of FILE (- for standard input) plug controllers in "
                   "and pull them out while the line runs")
        ->type_name("FILE")
        ->excludes(devicesOption)
        ->excludes(silentOption)
        ->excludes(versionOption);

    Result result;
    // A ParseError also carries --help and -V: app.exit() writes their text into out with a
    // success code, so the result has exit code 0 and output to print, and run is not set.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        std::ostringstream out;
        std::ostringstream err;
        // CLI11's own codes differ by kind of mistake; here every mistake is a usage error.
        result.exitCode =
            app.exit(e, out, err) == static_cast<int>(CLI::ExitCodes::Success) ? 0 : kUsageError;
        result.output = out.str();
        result.error = err.str();
        return result;
    }

    // Conversion runs only after CLI11 accepted every option, and only the first problem found is
    // reported.
    const QString problem = convert(devices, corrupt, drop, silent, refuseChunks, versions, options);
    if (!problem.isEmpty()) {
        result.exitCode = kUsageError;
        result.error = problem.toStdString() + "\nRun with --help for more information.\n";
        return result;
    }
    if (!flashedApp.empty()) {
        uint32_t value = 0;
        // A version text that ReplyText::parseVersion rejects is a usage error, reported with the
        // text as given.
        if (!ReplyText::parseVersion(QString::fromStdString(flashedApp), value)) {
            result.exitCode = kUsageError;
            result.error = "--flashed-app: expected a version like 2.4.0.0, not \"" + flashedApp +
                           "\"\nRun with --help for more information.\n";
            return result;
        }
        options.flashedAppVersion = value;
    }
    if (!bench.empty()) {
        const QString path = QString::fromStdString(bench);
        QString reason;
        // A bench file that does not pass BenchReader::check() is a usage error; on success the
        // line starts empty and the default device list is dropped.
        if (!BenchReader::check(path, &reason)) {
            result.exitCode = kUsageError;
            result.error = "--bench: " + reason.toStdString() + "\n";
            return result;
        }
        options.benchPath = path;
        options.devices.clear();
    }
    // The paths are stored only once every check has passed; an empty text means the option was
    // not given.
    options.linkPath = QString::fromStdString(link);
    options.portPath = QString::fromStdString(port);
    options.storeDirectory = QString::fromStdString(store);
    result.run = true;
    return result;
}

bool apply(const SimOptions &options, DeviceSimulator &simulator, QString *error)
{
    // The lambda captures options by value, so it stays valid after apply() returns, however long
    // setControllerSetup() keeps it.
    const auto setUp = [options](SimDevice &device) {
        device.capacity = options.capacity;
        device.motor.setLagMs(options.motorLagMs);
        device.refuseRequests = options.refuseRequests;
        device.refuseEnds = options.refuseEnds;
        device.refuseChunks = options.refuseChunks;
        device.refuseRequestRate = options.refuseRequestRate;
        device.refuseChunkRate = options.refuseChunkRate;
        device.refuseEndRate = options.refuseEndRate;
        device.flashedAppVersion = options.flashedAppVersion;
    };
    // Devices are added in the order listed, which is the answering order of --devices.
    for (const uint8_t id : options.devices) {
        SimDevice *device = simulator.addDevice(id);
        // When a device cannot be added the call stops; the devices added before it stay on the
        // simulator.
        if (!device) {
            if (error)
                *error = QStringLiteral("device %1 cannot be added").arg(id);
            return false;
        }
        setUp(*device);
        // --silent and --version reach only the devices listed at the start; boards plugged in
        // later get setUp alone.
        device->silent = options.silentDevices.count(id) > 0;
        const auto version = options.versions.find(id);
        if (version != options.versions.end())
            device->version = version->second;
    }
    simulator.setControllerSetup(setUp);
    simulator.setLinkPath(options.linkPath);
    simulator.setStoreDirectory(options.storeDirectory);
    simulator.setBaud(options.baud);
    simulator.setAdapterLatency(options.adapterLatencyMs);
    simulator.setSeed(options.seed);
    ReplyFaults &faults = simulator.replyFaults();
    faults.splitReplies = options.split;
    faults.noiseMax = options.noiseMax;
    // The sets and rates replace whatever the simulator's ReplyFaults held.
    faults.corruptReplies = options.corruptReplies;
    faults.dropReplies = options.dropReplies;
    faults.corruptRate = options.corruptRate;
    faults.dropRate = options.dropRate;
    // Only a chunk number of 0 or more asks for the unplug; the earlier range check keeps it
    // within uint32_t.
    if (options.unplugAfterChunk >= 0)
        simulator.unplugAfterChunk(static_cast<uint32_t>(options.unplugAfterChunk), options.unplugDelayMs);
    // An empty log sink stands for --quiet.
    if (options.quiet)
        simulator.setLogSink({});
    return true;
}

} // namespace SimCommandLine
