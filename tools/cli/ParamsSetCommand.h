#pragma once

#include <string>

#include "CliCommand.h"
#include "CommonOptions.h"
#include "ParamsOptions.h"
#include "settings/ParameterChanges.h"

class PortSession;

// `params set`: writes the parameter record; the fields not given come from a saved record
// (--from), or else from the controller.
class ParamsSetCommand : public CliCommand
{
public:
    CLI::App *declare(CLI::App &parent) override;
    int run() const override;

private:
    // The fields the options give.
    ParameterChanges givenChanges() const;
    // The controller's record as it is; an exit code other than success after saying why not.
    int readCurrent(PortSession &session, ParameterRecord *record) const;
    // Writes record and checks the motor code the controller answers with.
    int write(PortSession &session, const ParameterRecord &record) const;

    ParamsOptions m_options;
    CommonOptions::Optional<int> m_motorCode;
    CommonOptions::Optional<int> m_motorId;
    CommonOptions::Optional<int> m_currentLimit;
    CommonOptions::Optional<int> m_voltageLimit;
    CommonOptions::Optional<int> m_speedLimit;
    CommonOptions::Optional<std::string> m_direction;
    CommonOptions::Optional<std::string> m_stallProtection;
};
