/*
 * Prints log lines to standard output, wrapped in a colour escape and a reset only when standard
 * output is a terminal; the attach functions have nothing to do here.
 */
#include "log/ConsoleStream.h"

#include <cstdio>

#include <unistd.h>

#include "log/ConsoleLog.h"

namespace ConsoleStream {

void attach() {}

void attachToParent() {}

void writeLine(const std::string &line, int attribute)
{
    if (attribute >= 0 && isatty(STDOUT_FILENO) == 1) {
        std::fputs(ConsoleLog::escapeForAttribute(attribute), stdout);
        std::fputs(line.c_str(), stdout);
        std::fputs("\033[0m", stdout);
    } else {
        std::fputs(line.c_str(), stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace ConsoleStream
