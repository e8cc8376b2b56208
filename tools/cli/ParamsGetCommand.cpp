#include "ParamsGetCommand.h"

#include <CLI/CLI.hpp>

#include "ParamsCommand.h"

CLI::App *ParamsGetCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand("get", "Print the parameter record");
    CommonOptions::addPort(*command, m_options.port);
    CommonOptions::addOneId(*command, m_options.id);
    CommonOptions::addTimeout(*command, m_options.timeoutMs);
    CommonOptions::addJson(*command, m_options.json,
                           "Print the record as JSON (params set --from takes it back)");
    return command;
}

int ParamsGetCommand::run() const
{
    return ParamsCommand::runGet(m_options);
}
