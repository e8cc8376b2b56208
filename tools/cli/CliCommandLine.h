#pragma once

#include <string>
#include <vector>

#include "CliCommandTable.h"

// The command line of zoviz-cli: the table's subcommands declared to CLI11, and the checks that
// CLI11 and the chosen command make before anything touches a port or a file.
namespace CliCommandLine {

struct Result
{
    CliCommand *command = nullptr; // the one to run; none: print output and error, exit with exitCode
    std::string name;              // the command's words: "upgrade", "params get"
    bool verbose = false;
    int exitCode = 0; // 0 after --help, 2 for every mistake in the command line
    std::string output;
    std::string error;
};

Result parse(int argc, const char *const *argv, const std::vector<CliCommandTable::Entry> &commands);

} // namespace CliCommandLine
