#pragma once

#include "CliCommand.h"

// `ports`: the serial ports present, with the extra ports named in ZOVIZ_EXTRA_PORTS.
class PortsCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    bool m_json = false;
};
