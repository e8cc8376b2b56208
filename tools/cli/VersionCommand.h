#pragma once

#include "CliOptions.h"

// `version`: the version broadcast. Every answer within the wait is one line in the window's
// format, in arrival order; none at all is exit code 3.
class VersionCommand
{
public:
    static int run(const CliOptions &options);
};
