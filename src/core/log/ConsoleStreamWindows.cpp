#include "log/ConsoleStream.h"

#include <cstdio>

#include <windows.h>

namespace ConsoleStream {

namespace {

bool hasStream(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// ownIfNone: with no parent console, open a console of the program's own.
void attachConsole(bool ownIfNone)
{
    // Output already redirected to a file or a pipe (a test, a log) stays where it goes.
    if (hasStream(STD_OUTPUT_HANDLE))
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && (!ownIfNone || !AllocConsole()))
        return;
    // The lines are UTF-8 (device names, paths in any language).
    SetConsoleOutputCP(CP_UTF8);
    std::FILE *ignored = nullptr;
    freopen_s(&ignored, "CONOUT$", "w", stdout);
    if (!hasStream(STD_ERROR_HANDLE))
        freopen_s(&ignored, "CONOUT$", "w", stderr);
}

} // namespace

void attach()
{
    attachConsole(true);
}

void attachToParent()
{
    attachConsole(false);
}

void writeLine(const std::string &line, int attribute)
{
    const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO before = {};
    const bool coloured = attribute >= 0 && GetConsoleScreenBufferInfo(console, &before);
    std::fflush(stdout);
    if (coloured)
        SetConsoleTextAttribute(console, static_cast<WORD>(attribute));
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (coloured)
        SetConsoleTextAttribute(console, before.wAttributes);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace ConsoleStream
