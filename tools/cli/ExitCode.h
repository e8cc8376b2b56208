#pragma once

// The exit codes of zoviz-cli, the same for every subcommand.
namespace ExitCode {

constexpr int kSuccess = 0;
constexpr int kFailed = 1;    // the device refused, or the result failed
constexpr int kUsage = 2;     // the command line is wrong
constexpr int kNoAnswer = 3;  // no answer in time
constexpr int kFileError = 4; // a file could not be read or written, or its format is broken
constexpr int kPortError = 5; // the port could not be opened (or was lost)

// The table for --help and the README.
constexpr const char *kDescription = "Exit codes:\n"
                                     "  0  success\n"
                                     "  1  the device refused, or the result failed\n"
                                     "  2  usage error\n"
                                     "  3  no answer (timeout)\n"
                                     "  4  file or format error\n"
                                     "  5  the port could not be opened (or was lost)\n";

} // namespace ExitCode
