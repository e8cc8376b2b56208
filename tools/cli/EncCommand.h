#pragma once

#include "CliOptions.h"

class CoreLogRelay;

// `enc info|verify|decrypt|encrypt`: the encrypted firmware file's whole cycle, through the
// core's CryptographicFileMgr, printing the format's own texts (successes on standard output,
// failures on standard error). Every failure is exit code 4.
class EncCommand
{
public:
    static int runInfo(const CliOptions &options);
    static int runVerify(const CliOptions &options, CoreLogRelay &log);
    static int runDecrypt(const CliOptions &options, CoreLogRelay &log);
    static int runEncrypt(const CliOptions &options, CoreLogRelay &log);
};
