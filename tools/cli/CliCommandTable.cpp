/*
 * Builds the list of zoviz-cli's subcommands, each paired with the group word it sits under or
 * with none. CliCommandLine's declareAll walks this vector in order and makes a group's CLI11
 * subcommand where the group's first entry appears.
 */
#include "CliCommandTable.h"

#include "EncDecryptCommand.h"
#include "EncEncryptCommand.h"
#include "EncInfoCommand.h"
#include "EncVerifyCommand.h"
#include "ExchangeCommand.h"
#include "ParamsGetCommand.h"
#include "ParamsSetCommand.h"
#include "PortsCommand.h"
#include "UpgradeCommand.h"
#include "VersionCommand.h"

namespace {

// The groups live for the whole program: each entry holds only a pointer to one, and declareAll
// keys its group map on that address.
const CliCommandTable::Group kParams{"params", "Read or write a controller's parameter record"};
const CliCommandTable::Group kEnc{"enc", "Encrypted firmware files (.enc)"};

} // namespace

namespace CliCommandTable {

std::vector<Entry> commands()
{
    std::vector<Entry> table;
    table.push_back({nullptr, std::make_unique<PortsCommand>()});
    table.push_back({nullptr, std::make_unique<VersionCommand>()});
    table.push_back({nullptr, std::make_unique<UpgradeCommand>()});
    table.push_back({&kParams, std::make_unique<ParamsGetCommand>()});
    table.push_back({&kParams, std::make_unique<ParamsSetCommand>()});
    table.push_back({nullptr, std::make_unique<ExchangeCommand>()});
    table.push_back({&kEnc, std::make_unique<EncInfoCommand>()});
    table.push_back({&kEnc, std::make_unique<EncVerifyCommand>()});
    table.push_back({&kEnc, std::make_unique<EncDecryptCommand>()});
    table.push_back({&kEnc, std::make_unique<EncEncryptCommand>()});
    return table;
}

} // namespace CliCommandTable
