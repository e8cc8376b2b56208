#pragma once

#include <functional>
#include <string>

// The developer's console log: numbered, coloured lines on the process's terminal.
//
// Each line reads "[TAG      @ NNNN] message". Levels 0 to 6 pick the colour; any other
// level is printed like level 0. Lines are printed only while the console is open (the
// program's debug switch); otherwise they are formatted, numbered and dropped.
int consoleLog(int level, const char *tag, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

namespace ConsoleLog {

// Number of valid levels; consoleLog treats every other level as level 0.
constexpr int kLevelCount = 7;

// Console text attribute of a level (foreground blue 0x1, green 0x2, red 0x4, intensity 0x8).
int levelAttribute(int level);

// The terminal escape sequence that selects the colour of an attribute.
const char *escapeForAttribute(int attribute);

// Opens or closes the console. While it is open, lines go to standard output, coloured when
// standard output is a terminal (Windows: a console, with its text attributes) and NO_COLOR is not
// set. On Windows, opening it gives a program started without a console one: its parent's, or
// a new one.
void setConsoleOpen(bool open);
bool isConsoleOpen();

// Seam for tests and tools: every numbered line (without colour) is also handed to the sink,
// together with its level after range correction. An empty function removes the sink.
using Sink = std::function<void(int level, const std::string &line)>;
void setSink(Sink sink);

// The sequence number the next line will carry.
int nextSequenceNumber();

} // namespace ConsoleLog
