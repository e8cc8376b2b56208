#pragma once

// The exit codes of zoviz-cli, the same for every subcommand.
namespace ExitCode {

constexpr int kSuccess = 0;
constexpr int kFailed = 1;    // the device refused, or the result failed
constexpr int kUsage = 2;     // the command line is wrong
constexpr int kNoAnswer = 3;  // no answer in time
constexpr int kFileError = 4; // a file could not be read or written, or its format is broken
constexpr int kPortError = 5; // the port could not be opened (or was lost)

// Stopped by a signal: 128 and its number, as a shell reports a program the signal ended
// (129 for SIGHUP, 130 for SIGINT, 141 for SIGPIPE, 143 for SIGTERM).
constexpr int afterSignal(int signalNumber)
{
    return 128 + signalNumber;
}

// SIGPIPE's number, which Windows' headers lack (nothing there raises it).
constexpr int kBrokenPipe = 13;

// The table for --help and the README.
constexpr const char *kDescription =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the device refused, or the result failed\n"
    "  2  usage error\n"
    "  3  no answer (timeout)\n"
    "  4  file or format error\n"
    "  5  the port could not be opened (or was lost)\n"
    "  129  stopped by SIGHUP (the terminal went away): the command stops, its ports closed\n"
    "  130  stopped by SIGINT (Ctrl+C), the same\n"
    "  141  stopped by SIGPIPE (the reader of its output left), the same, without a message\n"
    "  143  stopped by SIGTERM, the same; a second signal ends the program at once\n";

} // namespace ExitCode
