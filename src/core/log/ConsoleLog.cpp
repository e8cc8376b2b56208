/*
 * Formats, numbers and routes console log lines. consoleLog builds the prefix from a counter that
 * all calls share, formats the message, prints it through ConsoleStream while the console is open,
 * and hands it to the sink if one is set. setConsoleOpen attaches the console only when it goes
 * from closed to open.
 */
#include "log/ConsoleLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/ConsoleStream.h"

namespace {

// The console's own attributes, one per level.
constexpr int kLevelAttributes[ConsoleLog::kLevelCount] = {0x07, 0x0A, 0x0E, 0x0C, 0x0D, 0x09, 0x0B};

bool consoleOpen = false;
int sequenceNumber = 0;
ConsoleLog::Sink sink;

bool colourWanted()
{
    const char *noColour = std::getenv("NO_COLOR");
    // Colour is off only when NO_COLOR is set to a non-empty value.
    return noColour == nullptr || noColour[0] == '\0';
}

std::string formatMessage(const char *format, va_list args)
{
    if (format == nullptr)
        return std::string();
    // vsnprintf runs twice: first on a copy, only to measure, because a va_list cannot be read
    // again. A format that gives no characters, or an error, yields an empty message.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0)
        return std::string();
    std::vector<char> text(static_cast<size_t>(needed) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(needed));
}

} // namespace

int consoleLog(int level, const char *tag, const char *format, ...)
{
    if (level < 0 || level >= ConsoleLog::kLevelCount)
        level = 0;

    const char *shownTag = (tag == nullptr || tag[0] == '\0') ? "default" : tag;
    char prefix[64];
    // The tag is padded to eight characters and the number to four; "PORT" and 7 give "[PORT     @
    // 7] ". The counter rises whether or not the line is printed.
    std::snprintf(prefix, sizeof prefix, "[%-8s @ %4d] ", shownTag, sequenceNumber);
    ++sequenceNumber;

    va_list args;
    va_start(args, format);
    const std::string line = std::string(prefix) + formatMessage(format, args);
    va_end(args);

    if (consoleOpen)
        ConsoleStream::writeLine(line, colourWanted() ? kLevelAttributes[level] : -1);
    if (sink)
        sink(level, line);
    return 0;
}

namespace ConsoleLog {

int levelAttribute(int level)
{
    if (level < 0 || level >= kLevelCount)
        level = 0;
    return kLevelAttributes[level];
}

const char *escapeForAttribute(int attribute)
{
    switch (attribute) {
    case 0x0A:
        return "\033[92m"; // bright green
    case 0x0E:
        return "\033[93m"; // bright yellow
    case 0x0C:
        return "\033[91m"; // bright red
    case 0x0D:
        return "\033[95m"; // bright magenta
    case 0x09:
        return "\033[94m"; // bright blue
    case 0x0B:
        return "\033[96m"; // bright cyan
    default:
        return "\033[37m"; // grey, the console default
    }
}

void setConsoleOpen(bool open)
{
    if (open && !consoleOpen)
        ConsoleStream::attach();
    consoleOpen = open;
}
bool isConsoleOpen()
{
    return consoleOpen;
}
void setSink(Sink newSink)
{
    sink = std::move(newSink);
}
int nextSequenceNumber()
{
    return sequenceNumber;
}

} // namespace ConsoleLog
