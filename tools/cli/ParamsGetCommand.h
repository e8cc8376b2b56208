#pragma once

#include "CliCommand.h"
#include "ParamsOptions.h"

// `params get`: the controller's parameter record, as the window prints it or as JSON.
class ParamsGetCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    ParamsOptions m_options;
};
