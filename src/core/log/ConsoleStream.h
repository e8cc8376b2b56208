#pragma once

#include <string>

// Where the console log's lines are printed: standard output. A platform seam, one source file
// per system (ConsoleStreamPosix.cpp: escape sequences on a terminal; ConsoleStreamWindows.cpp:
// the console's text attributes).
namespace ConsoleStream {

// Gives the process a console to print to where it has none: on Windows a window program starts
// without one, so it attaches to its parent's (started from a command prompt) or opens its own.
// Standard output that goes to a file or a pipe is kept. Nothing to do on POSIX systems.
void attach();
// The same for a program that only answers on the console (--help): its parent's console, or none;
// a console of its own would close with it before anyone could read it.
void attachToParent();

// Prints line and a line end to standard output, coloured with attribute (the console's text
// attribute: blue 0x1, green 0x2, red 0x4, intensity 0x8) when standard output is a terminal or
// console; attribute -1 prints it plain.
void writeLine(const std::string &line, int attribute);

} // namespace ConsoleStream
