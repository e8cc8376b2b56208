#pragma once

#include <optional>
#include <string>

#include "protocol/ParameterRules.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

// The options several subcommands share, declared with the same name, help text and check
// wherever they appear.
namespace CommonOptions {

// The longest wait any option accepts: an hour.
constexpr int kMaxMilliseconds = 3600000;
// Each answer's deadline when --timeout does not say.
constexpr int kDefaultTimeoutMs = 2000;

CLI::Option *addPort(CLI::App &command, std::string &port);
CLI::Option *addOneId(CLI::App &command, int &id);
CLI::Option *addTimeout(CLI::App &command, int &timeoutMs);
void addJson(CLI::App &command, bool &json, const char *what);
// A number within one of the parameter rules' ranges; the help text is what, then the range.
CLI::Option *addInRange(CLI::App &command, const std::string &name, int &value, const std::string &what,
                        ParameterRules::Range range);

bool wasGiven(const CLI::Option *option);

// A value that CLI11 parses into a plain variable, and that counts only when the command line
// gave it: left out, it has no value at all rather than the plain default.
template <typename T> struct Optional
{
    T parsed{};
    CLI::Option *option = nullptr;

    bool isGiven() const { return wasGiven(option); }
    std::optional<T> given() const { return isGiven() ? std::optional<T>(parsed) : std::nullopt; }
};

} // namespace CommonOptions
