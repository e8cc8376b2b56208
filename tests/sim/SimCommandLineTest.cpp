/*
 * Tests the simulator's command line in two steps. SimCommandLine::parse() fills SimOptions from
 * argv, or returns a Result that stops the run with an exit code and text. apply() then carries
 * those options onto a DeviceSimulator, its devices and its line. The tests cover the defaults,
 * reading every option, refusing bad values with status 2, the --help text, options reaching both
 * listed devices and devices a bench plugs in later, and which line endpoints a set of options
 * asks for.
 */
#include "sim/DeviceSimulator.h"
#include "sim/SimCommandLine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds argv the way main() gets it, with the program name at index 0. The pointers come from
// c_str() of the caller's strings, which outlive the parse call.
SimCommandLine::Result parseArgs(const std::vector<std::string> &arguments, SimOptions &options)
{
    std::vector<const char *> argv = {"zoviz-sim"};
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    return SimCommandLine::parse(static_cast<int>(argv.size()), argv.data(), options);
}

TEST(SimCommandLine, DefaultsAreOneUnpacedFaultlessDevice)
{
    SimOptions options;
    const SimCommandLine::Result result = parseArgs({}, options);
    ASSERT_TRUE(result.run) << result.error;
    // With no options there is one device, ID 1; the LinePacer tests show that baud 0 is the
    // unpaced line. The other numbers are the parser's own defaults.
    EXPECT_EQ(options.devices, std::vector<uint8_t>{1});
    EXPECT_EQ(options.baud, 0);
    EXPECT_EQ(options.adapterLatencyMs, 0);
    EXPECT_EQ(options.seed, 1u);
    EXPECT_EQ(options.unplugAfterChunk, -1);
    EXPECT_EQ(options.unplugDelayMs, 300);
    EXPECT_TRUE(options.linkPath.isEmpty());
    EXPECT_TRUE(options.refuseChunks.empty());
}

TEST(SimCommandLine, ReadsEveryFault)
{
    SimOptions options;
    // Every option here takes its value from the next argument except --split and --quiet, which
    // are bare switches.
    const SimCommandLine::Result result = parseArgs({"--devices",
                                                     "1,2,5",
                                                     "--baud",
                                                     "19200",
                                                     "--adapter-latency",
                                                     "16",
                                                     "--split",
                                                     "--noise",
                                                     "8",
                                                     "--corrupt",
                                                     "1,4",
                                                     "--drop",
                                                     "2",
                                                     "--drop-rate",
                                                     "0.25",
                                                     "--refuse-request",
                                                     "2",
                                                     "--refuse-chunk",
                                                     "5:3",
                                                     "--refuse-chunk",
                                                     "7",
                                                     "--refuse-end",
                                                     "1",
                                                     "--silent",
                                                     "5",
                                                     "--unplug-after-chunk",
                                                     "3",
                                                     "--unplug-delay",
                                                     "50",
                                                     "--seed",
                                                     "42",
                                                     "--capacity",
                                                     "4096",
                                                     "--version",
                                                     "2:1.0.0.7:3.1.4.1:AABBCCDD",
                                                     "--quiet",
                                                     "--link",
                                                     "/tmp/some-link"},
                                                    options);
    ASSERT_TRUE(result.run) << result.error;
    EXPECT_EQ(options.devices, (std::vector<uint8_t>{1, 2, 5}));
    EXPECT_EQ(options.baud, 19200);
    EXPECT_EQ(options.adapterLatencyMs, 16);
    EXPECT_TRUE(options.split);
    EXPECT_EQ(options.noiseMax, 8);
    EXPECT_EQ(options.corruptReplies, (std::set<int>{1, 4}));
    EXPECT_EQ(options.dropReplies, (std::set<int>{2}));
    EXPECT_DOUBLE_EQ(options.dropRate, 0.25);
    EXPECT_EQ(options.refuseRequests, 2);
    // --refuse-chunk takes chunk:count, and a bare chunk number counts once, as 7 shows. Repeating
    // the option adds entries to one map rather than replacing it.
    EXPECT_EQ(options.refuseChunks, (std::map<uint32_t, int>{{5, 3}, {7, 1}}));
    EXPECT_EQ(options.refuseEnds, 1);
    EXPECT_EQ(options.silentDevices, (std::set<uint8_t>{5}));
    EXPECT_EQ(options.unplugAfterChunk, 3);
    EXPECT_EQ(options.unplugDelayMs, 50);
    EXPECT_EQ(options.seed, 42u);
    EXPECT_EQ(options.capacity, 4096u);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.linkPath, QStringLiteral("/tmp/some-link"));
    ASSERT_EQ(options.versions.count(2), 1u);
    EXPECT_EQ(options.versions[2].loaderVersion, 0x01000007u);
    EXPECT_EQ(options.versions[2].appVersion, 0x03010401u);
    EXPECT_EQ(options.versions[2].cpuId, (std::array<uint8_t, 4>{0xAA, 0xBB, 0xCC, 0xDD}));
}

TEST(SimCommandLine, RejectsBadInputWithAReason)
{
    // Each case breaks one rule and leaves everything else at the defaults: a repeated or
    // out-of-range ID, an empty list or list item, a negative or non-numeric value, a unit after a
    // number, a rate outside 0 to 1, a chunk count of 0 or an extra field, a version with three
    // parts, a version part above 255 or a short CPU ID, a port above 65535, a folder that does
    // not exist, an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {"--devices", "1,1"},
        {"--devices", "255"},
        {"--devices", "1,x"},
        {"--devices", ""},
        {"--baud", "-1"},
        {"--adapter-latency", "-1"},
        {"--adapter-latency", "256"},
        {"--adapter-latency", "16ms"},
        {"--noise", "abc"},
        {"--drop", "0"},
        {"--corrupt", "1,,2"},
        {"--drop-rate", "1.5"},
        {"--refuse-chunk", "5:0"},
        {"--refuse-chunk", "5:2:1"},
        {"--refuse-chunk-rate", "1.5"},
        {"--refuse-request-rate", "-0.1"},
        {"--refuse-end-rate", "often"},
        {"--silent", "3"},
        {"--version", "1:1.0.0:2.0.0.0:00000000"},
        {"--version", "1:1.0.0.256:2.0.0.0:00000000"},
        {"--version", "1:1.0.0.1:2.0.0.0:0000"},
        {"--version", "9:1.0.0.1:2.0.0.0:00000000"},
        {"--flashed-app", "2.4.0"},
        {"--motor-lag", "-5"},
        {"--tcp", "70000"},
        {"--tcp", "-1"},
        {"--tcp", "http"},
        {"--store", "/nonexistent/folder/for/images"},
        {"--no-such-option"},
    };
    for (const auto &arguments : cases) {
        std::string joined;
        for (const std::string &argument : arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        SimOptions options;
        const SimCommandLine::Result result = parseArgs(arguments, options);
        // Every refusal must stop the run with status 2 and give a non-empty reason.
        EXPECT_FALSE(result.run);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(SimCommandLine, HelpDescribesTheRunDataModel)
{
    SimOptions options;
    // --help stops the run too, but with status 0. Its text has to cover the refusal options, the
    // motor lag and the run-data model's formula for rollspeed.
    const SimCommandLine::Result result = parseArgs({"--help"}, options);
    EXPECT_FALSE(result.run);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("--refuse-chunk"), std::string::npos);
    EXPECT_NE(result.output.find("rollspeed = V / 4"), std::string::npos);
    EXPECT_NE(result.output.find("--motor-lag"), std::string::npos);
}

TEST(SimCommandLine, AppliesOptionsToTheDevicesAndTheLine)
{
    SimOptions options;
    ASSERT_TRUE(parseArgs({"--devices", "3,4", "--silent", "4", "--refuse-chunk", "2:2", "--capacity", "100",
                           "--drop", "3", "--baud", "9600", "--version", "3:9.8.7.6:5.4.3.2:01020304",
                           "--flashed-app", "2.4.0.1", "--motor-lag", "250"},
                          options)
                    .run);
    DeviceSimulator simulator;
    QString error;
    // apply() reports its failure through the error string, which is printed if the assertion
    // fails.
    ASSERT_TRUE(SimCommandLine::apply(options, simulator, &error)) << error.toStdString();
    ASSERT_EQ(simulator.devices().size(), 2u);
    // Devices are created in the order --devices lists them.
    EXPECT_EQ(simulator.devices()[0]->id(), 3);
    EXPECT_EQ(simulator.devices()[1]->id(), 4);
    EXPECT_FALSE(simulator.device(3)->silent);
    // --silent 4 silences device 4 only; device 3 stays audible.
    EXPECT_TRUE(simulator.device(4)->silent);
    EXPECT_EQ(simulator.device(3)->refuseChunks, (std::map<uint32_t, int>{{2, 2}}));
    EXPECT_EQ(simulator.device(4)->capacity, 100u);
    EXPECT_EQ(simulator.device(3)->version.loaderVersion, 0x09080706u);
    EXPECT_EQ(simulator.device(3)->flashedAppVersion, 0x02040001u);
    EXPECT_EQ(simulator.device(4)->flashedAppVersion, 0x02040001u);
    EXPECT_EQ(simulator.baud(), 9600);
    // Line-wide faults such as --drop go to the simulator's reply planner, not to any one device.
    EXPECT_EQ(simulator.replyFaults().dropReplies, (std::set<int>{3}));
    EXPECT_EQ(simulator.device(3)->motor.lagMs(), 250);
    EXPECT_EQ(simulator.device(4)->motor.lagMs(), 250);
}

// The adapter's latency timer is a byte of milliseconds: its ends and a common value reach the
// line (values beyond it are refused above).
TEST(SimCommandLine, AdapterLatencyTakesEveryByteOfMilliseconds)
{
    for (const int latency : {0, 1, 16, 255}) {
        SCOPED_TRACE(latency);
        SimOptions options;
        ASSERT_TRUE(parseArgs({"--adapter-latency", std::to_string(latency)}, options).run);
        DeviceSimulator simulator;
        // Here apply() is given no error pointer; each latency must still pass through unchanged.
        ASSERT_TRUE(SimCommandLine::apply(options, simulator, nullptr));
        EXPECT_EQ(simulator.adapterLatencyMs(), latency);
    }
}

TEST(SimCommandLine, AppliesRandomRefusalRatesToEveryDevice)
{
    SimOptions options;
    ASSERT_TRUE(parseArgs({"--devices", "3,4", "--seed", "9", "--refuse-request-rate", "0.25",
                           "--refuse-chunk-rate", "0.5", "--refuse-end-rate", "1"},
                          options)
                    .run);
    DeviceSimulator simulator;
    QString error;
    ASSERT_TRUE(SimCommandLine::apply(options, simulator, &error)) << error.toStdString();
    for (const auto &device : simulator.devices()) {
        SCOPED_TRACE(testing::Message() << "device " << int(device->id()));
        // The rates reach each device exactly as given, including 1, the top of the allowed range.
        EXPECT_EQ(device->refuseRequestRate, 0.25);
        EXPECT_EQ(device->refuseChunkRate, 0.5);
        EXPECT_EQ(device->refuseEndRate, 1.0);
    }
}

// With a bench the line starts empty, and every board it plugs in takes the line-wide device
// settings, under what its own plug sets.
TEST(SimCommandLine, ABenchStartsEmptyAndItsBoardsTakeTheLineWideSettings)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string bench = folder.filePath(QStringLiteral("bench.txt")).toStdString();
    QFile file(QString::fromStdString(bench));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bench file is created empty, so any devices come only from the plug() calls below.
    file.close();
    SimOptions options;
    const SimCommandLine::Result result = parseArgs({"--bench", bench, "--capacity", "100", "--refuse-end",
                                                     "2", "--flashed-app", "2.4.0.1", "--motor-lag", "250"},
                                                    options);
    ASSERT_TRUE(result.run) << result.error;
    EXPECT_EQ(options.benchPath.toStdString(), bench);
    DeviceSimulator simulator;
    simulator.setLogSink({});
    ASSERT_TRUE(SimCommandLine::apply(options, simulator, nullptr));
    // With --bench the simulator starts with no devices, even though --devices was never given and
    // would otherwise default to ID 1.
    EXPECT_TRUE(simulator.devices().empty());

    // plain sets only its ID, so all of its settings come from the line-wide options. own also
    // sets a flashed app version, which has to win over --flashed-app.
    SimPlug plain;
    plain.id = 1;
    SimPlug own;
    own.id = 2;
    own.flashedAppVersion = 0x02050000;
    const SimDevice *first = simulator.plug(plain);
    const SimDevice *second = simulator.plug(own);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (const SimDevice *board : {first, second}) {
        EXPECT_EQ(board->capacity, 100u);
        EXPECT_EQ(board->refuseEnds, 2);
        EXPECT_EQ(board->motor.lagMs(), 250);
    }
    EXPECT_EQ(first->flashedAppVersion, 0x02040001u);
    EXPECT_EQ(second->flashedAppVersion, 0x02050000u);
}

// A fresh pseudo-terminal unless a device is served instead, or TCP alone.
TEST(SimCommandLine, TcpAloneOrBesideATerminal)
{
    // tcpPort stays -1 when --tcp is absent, and port 0 is taken as a value. A pseudo-terminal is
    // served with no endpoint options, is not served once --tcp or --port is given, and is served
    // again when --link accompanies --tcp.
    const struct
    {
        std::vector<std::string> arguments;
        int tcpPort;
        bool terminal;
    } cases[] = {
        {{}, -1, true},
        {{"--tcp", "0"}, 0, false},
        {{"--tcp", "2000"}, 2000, false},
        {{"--tcp", "2000", "--link", "/tmp/line"}, 2000, true},
        {{"--tcp", "2000", "--port", "/dev/ttyUSB0"}, 2000, false},
        {{"--port", "/dev/ttyUSB0"}, -1, false},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const std::string &argument : c.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        SimOptions options;
        const SimCommandLine::Result result = parseArgs(c.arguments, options);
        // A parse failure prints its reason and skips the remaining checks for that case.
        ASSERT_TRUE(result.run) << result.error;
        EXPECT_EQ(options.tcpPort, c.tcpPort);
        EXPECT_EQ(options.servesPseudoTerminal(), c.terminal);
    }
}

} // namespace
