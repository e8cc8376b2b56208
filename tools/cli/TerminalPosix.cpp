/*
 * Answers the Terminal questions from the standard error file descriptor.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace Terminal {

bool errorTakesEscapes()
{
    return isatty(STDERR_FILENO) == 1;
}

int errorColumns()
{
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

} // namespace Terminal
