#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <QString>
#include <QtGlobal>

#include "sim/SimOptions.h"

class DeviceSimulator;

// The command line of zoviz-sim: parsing into SimOptions and setting up a simulator from them.
namespace SimCommandLine {

struct Result
{
    bool run = false; // false: exit with exitCode, printing output (help) or error first
    int exitCode = 0;
    std::string output; // for standard output
    std::string error;  // for standard error
};

Result parse(int argc, const char *const *argv, SimOptions &options);

// Adds the devices and switches on the faults. False (with error) when a device cannot be added.
// The line-wide device settings (capacity, refusals, motor, --flashed-app) also set up every
// board a bench plugs in later.
bool apply(const SimOptions &options, DeviceSimulator &simulator, QString *error);

// The words of the command line, for the bench's commands too: a decimal integer in
// [minimum, maximum] (surrounding spaces allowed), and a CPU identifier of 4 bytes in hexadecimal,
// with or without dashes ("C0-DE-00-07", "C0DE0007").
bool parseInteger(const QString &text, qint64 minimum, qint64 maximum, qint64 &value);
bool parseCpuId(const QString &text, std::array<uint8_t, 4> &cpuId);

} // namespace SimCommandLine
