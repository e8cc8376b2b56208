#pragma once

#include "CliOptions.h"

// `ports`: the serial ports present, with the extra ports named in ZOVIZ_EXTRA_PORTS.
class PortsCommand
{
public:
    static int run(const CliOptions &options);
};
