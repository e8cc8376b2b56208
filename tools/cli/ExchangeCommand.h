#pragma once

#include "CliOptions.h"

// `exchange`: one set-point out, the run data back, printed as the window prints it. With
// --every the same exchange repeats on a fixed period, one request in flight at a time; with
// --csv every answer is also written to a time-stamped CSV file.
class ExchangeCommand
{
public:
    static int run(const CliOptions &options);
};
