#pragma once

#include "CliOptions.h"

// `enc info|verify|decrypt|encrypt`: the encrypted firmware file's whole cycle, through the
// core's CryptographicFileMgr (decrypt through the core's firmware-image loader, which also checks
// the image MD5), printing the format's own texts (successes on standard output, failures on
// standard error). Every failure is exit code 4.
class EncCommand
{
public:
    static int runInfo(const CliOptions &options);
    static int runVerify(const CliOptions &options);
    static int runDecrypt(const CliOptions &options);
    static int runEncrypt(const CliOptions &options);
};
