#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the command line of zoviz-cli can say, as CLI11 collected it. Values that CLI11
// checked (ranges, choices) arrive checked; the commands check what depends on several options.
struct CliOptions
{
    enum class Command
    {
        None,
        Ports,
        Version,
        Upgrade,
        ParamsGet,
        ParamsSet,
        Exchange,
        EncInfo,
        EncVerify,
        EncDecrypt,
        EncEncrypt,
    };

    Command command = Command::None;
    bool verbose = false;
    bool json = false;

    // Devices on the line.
    std::string port;
    std::vector<int> ids; // upgrade: one or more; params and exchange: exactly one
    int timeoutMs = 2000; // each reply's deadline
    int resends = 5;      // upgrade: resends per frame
    int waitMs = 500;     // version: how long answers are collected

    // upgrade: one or more lines at once, from --port (each with every ID) or from a plan file.
    std::vector<std::string> ports;
    std::string planFile;
    std::string reportFile;
    int versionWaitMs = 1000; // how long versions are awaited before and after each flash

    // Files.
    std::string file;
    std::string output;

    // params set: each field optional; missing ones come from --from or from the device.
    std::string fromFile;
    std::optional<int> motorCode; // a motor-code label (ParameterRules)
    std::optional<int> motorId;
    std::optional<int> currentLimit;
    std::optional<int> voltageLimit;
    std::optional<int> speedLimit;
    std::optional<std::string> direction;       // ccw or cw
    std::optional<std::string> stallProtection; // on or off

    // exchange
    std::optional<int> current;
    std::optional<int> speed;
    int everyMs = 0; // 0: one exchange
    int count = 0;   // 0 with --every: until interrupted
    std::string csvFile;

    // enc encrypt
    int encryptType = 1;
    uint8_t selector1 = 0;
    uint8_t selector2 = 0;
    uint32_t callerValue = 0;
};
