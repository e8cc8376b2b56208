#pragma once

#include <string>

#include "CliCommand.h"
#include "UpgradeOptions.h"

// `upgrade`: an image to each listed controller, on each line in turn and on all lines at once
// (Station). Exit code 0 only when every controller took its image; otherwise the code of the
// first failure in plan order. With --watch, hands-free: each controller is flashed as it is
// plugged in, until a signal or --watch-count results.
class UpgradeCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    // Without a plan, ports, IDs and the image are all required; no ID twice.
    std::string check() override;
    int run() const override;

private:
    void declareRun(CLI::App &command);
    void declareWatch(CLI::App &command);

    UpgradeOptions m_options;
};
