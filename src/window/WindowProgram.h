#pragma once

#include "process/SignalWatcher.h"
#include "window/ZodavAzuvidEvudiduvo.h"

// The window program as main runs it. However the program comes to quit (the close button;
// SIGTERM, SIGINT or SIGHUP from a logout, a shutdown, kill or a dropped session; on Windows the
// console's closing and the session's end), the window finishes as its close button finishes it:
// what runs stopped, the port closed and its lock released, the settings saved. Nothing is asked,
// as nobody may be there to answer. A second signal ends the program at once.
class WindowProgram
{
public:
    explicit WindowProgram(bool debugMode);

    ZodavAzuvidEvudiduvo &window() { return m_window; }

    // Shows the window and runs the event loop until the program quits.
    int exec();

private:
    SignalWatcher m_signals;
    ZodavAzuvidEvudiduvo m_window;
};
