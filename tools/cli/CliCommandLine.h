#pragma once

#include <string>

#include "CliOptions.h"

// The command line of zoviz-cli: its subcommands, their options and the checks that CLI11 and
// this class make before anything touches a port or a file.
namespace CliCommandLine {

struct Result
{
    bool run = false; // false: print output and error, exit with exitCode
    int exitCode = 0; // 0 after --help, 2 for every mistake in the command line
    std::string output;
    std::string error;
};

Result parse(int argc, const char *const *argv, CliOptions &options);

} // namespace CliCommandLine
