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
// Refuses an empty value (--port "", --report ""): a usage error, never taken as "not given".
CLI::Option *refuseEmpty(CLI::Option *option);
CLI::Option *addOneId(CLI::App &command, int &id);
CLI::Option *addTimeout(CLI::App &command, int &timeoutMs);
void addJson(CLI::App &command, bool &json, const char *what);
// A number within one of the parameter rules' ranges; the help text is what, then the range.
CLI::Option *addInRange(CLI::App &command, const std::string &name, int &value, const std::string &what,
                        ParameterRules::Range range);

// Sets *given when the command line gives option (CLI11 runs this as it parses); returns option.
CLI::Option *markWhenGiven(CLI::Option *option, bool *given);

// A value that CLI11 parses into a plain variable, and that counts only when the command line
// gave it: left out, it has no value at all rather than the plain default. Whether it was given
// is noted while CLI11 parses, so it holds after the parser is gone, when the command runs.
template <typename T> class Optional
{
public:
    T parsed{};

    CLI::Option *bind(CLI::Option *option) { return markWhenGiven(option, &m_given); }
    bool isGiven() const { return m_given; }
    std::optional<T> given() const { return m_given ? std::optional<T>(parsed) : std::nullopt; }

private:
    bool m_given = false;
};

} // namespace CommonOptions
