/*
 * Asks the console behind the standard error handle; a handle with no console gives false and 0.
 */
#include "Terminal.h"

#include <windows.h>

namespace Terminal {

bool errorTakesEscapes()
{
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    // Already enabled, or switched on now.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int errorColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    // The visible window's width, not the buffer's.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

} // namespace Terminal
