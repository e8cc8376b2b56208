#include "ParamsSetCommand.h"

#include <vector>

#include <CLI/CLI.hpp>

#include "ParamsCommand.h"

CLI::App *ParamsSetCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand(
        "set", "Write the parameter record; fields not given come from --from, or else from the controller");
    CommonOptions::addPort(*command, m_options.port);
    CommonOptions::addOneId(*command, m_options.id);
    CommonOptions::addTimeout(*command, m_options.timeoutMs);
    command->add_option("--from", m_options.fromFile, "A record saved with params get --json");
    const std::vector<int> labels(ParameterRules::kMotorCodeLabels.begin(),
                                  ParameterRules::kMotorCodeLabels.end());
    m_motorCode.option = command
                             ->add_option("--motor-code", m_motorCode.parsed,
                                          ParameterRules::motorCodeLabelList().toStdString())
                             ->check(CLI::IsMember(labels));
    m_motorId.option = CommonOptions::addInRange(*command, "--motor-id", m_motorId.parsed, "Motor ID",
                                                 ParameterRules::kMotorId);
    m_currentLimit.option = CommonOptions::addInRange(*command, "--current-limit", m_currentLimit.parsed, "",
                                                      ParameterRules::kLimit);
    m_voltageLimit.option = CommonOptions::addInRange(*command, "--voltage-limit", m_voltageLimit.parsed, "",
                                                      ParameterRules::kLimit);
    m_speedLimit.option =
        CommonOptions::addInRange(*command, "--speed-limit", m_speedLimit.parsed, "", ParameterRules::kLimit);
    m_direction.option =
        command->add_option("--direction", m_direction.parsed, "ccw (counter-clockwise) or cw (clockwise)")
            ->check(CLI::IsMember({"ccw", "cw"}));
    m_stallProtection.option =
        command->add_option("--stall-protection", m_stallProtection.parsed, "on or off")
            ->check(CLI::IsMember({"on", "off"}));
    return command;
}

std::string ParamsSetCommand::check()
{
    m_options.motorCode = m_motorCode.given();
    m_options.motorId = m_motorId.given();
    m_options.currentLimit = m_currentLimit.given();
    m_options.voltageLimit = m_voltageLimit.given();
    m_options.speedLimit = m_speedLimit.given();
    m_options.direction = m_direction.given();
    m_options.stallProtection = m_stallProtection.given();
    return {};
}

int ParamsSetCommand::run() const
{
    return ParamsCommand::runSet(m_options);
}
