#pragma once

#include <string>

// The one receiver of the core's console log in this program: with --verbose the numbered log
// goes to standard error, uncoloured, so that standard output carries only results (and JSON
// stays clean); without it, nowhere. Commands learn why a core call failed from the call itself,
// never from here.
class CoreLogRelay
{
public:
    explicit CoreLogRelay(bool verbose);
    ~CoreLogRelay();
    CoreLogRelay(const CoreLogRelay &) = delete;
    CoreLogRelay &operator=(const CoreLogRelay &) = delete;

private:
    void receive(const std::string &line) const;

    bool m_verbose;
};
