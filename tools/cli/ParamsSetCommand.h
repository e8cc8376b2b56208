#pragma once

#include <string>

#include "CliCommand.h"
#include "CommonOptions.h"
#include "ParamsOptions.h"

// `params set`: writes the parameter record; the fields not given come from a saved record
// (--from), or else from the controller.
class ParamsSetCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    // Takes the fields that were given.
    std::string check() override;
    int run() const override;

private:
    ParamsOptions m_options;
    CommonOptions::Optional<int> m_motorCode;
    CommonOptions::Optional<int> m_motorId;
    CommonOptions::Optional<int> m_currentLimit;
    CommonOptions::Optional<int> m_voltageLimit;
    CommonOptions::Optional<int> m_speedLimit;
    CommonOptions::Optional<std::string> m_direction;
    CommonOptions::Optional<std::string> m_stallProtection;
};
