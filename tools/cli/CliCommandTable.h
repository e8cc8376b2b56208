#pragma once

#include <memory>
#include <vector>

#include "CliCommand.h"

// The one list of zoviz-cli's subcommands, in the order --help shows them. A new subcommand is
// one line here and its own file pair.
namespace CliCommandTable {

// A word that only gathers commands ("params get", "enc info").
struct Group
{
    const char *name;
    const char *description;
};

struct Entry
{
    const Group *group; // nullptr for a command of its own
    std::unique_ptr<CliCommand> command;
};

std::vector<Entry> commands();

} // namespace CliCommandTable
