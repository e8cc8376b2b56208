#pragma once

#include <string>

#include <QString>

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
bool apply(const SimOptions &options, DeviceSimulator &simulator, QString *error);

} // namespace SimCommandLine
