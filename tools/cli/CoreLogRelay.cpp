/*
 * Takes over the core's console log from construction until destruction, printing each line to
 * standard error only when verbose.
 */
#include "CoreLogRelay.h"

#include <cstdio>

#include "log/ConsoleLog.h"

CoreLogRelay::CoreLogRelay(bool verbose) : m_verbose(verbose)
{
    ConsoleLog::setConsoleOpen(false);
    ConsoleLog::setSink([this](int, const std::string &line) { receive(line); });
}

CoreLogRelay::~CoreLogRelay()
{
    ConsoleLog::setSink({});
}

void CoreLogRelay::receive(const std::string &line) const
{
    if (!m_verbose)
        return;
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
