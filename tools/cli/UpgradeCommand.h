#pragma once

#include "CliOptions.h"

// `upgrade`: one image to each listed controller in turn, each with reply deadlines and bounded
// resends (UpgradeDriver), a progress display, and one result line per controller. Exit code 0
// only when every controller took the image; otherwise the code of the first failure.
class UpgradeCommand
{
public:
    static int run(const CliOptions &options);
};
