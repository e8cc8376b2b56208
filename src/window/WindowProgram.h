#pragma once

#include <memory>

#include "process/SignalWatcher.h"
#include "window/StationWindow.h"
#include "window/ZodavAzuvidEvudiduvo.h"

// The window program as main runs it: the main window, or the station window alone (zoviz
// --station). However the program comes to quit (the close button; SIGTERM, SIGINT or SIGHUP from
// a logout, a shutdown, kill or a dropped session; on Windows the console's closing and the
// session's end), the window finishes as its close button finishes it: what runs stopped (a
// station's report written), the ports closed and their locks released, the settings saved.
// Nothing is asked, as nobody may be there to answer. A second signal ends the program at once.
class WindowProgram
{
public:
    enum class Kind
    {
        Main,
        Station,
    };

    explicit WindowProgram(bool debugMode, Kind kind = Kind::Main, PortEnumerator *enumerator = nullptr);

    // The main window; only with Kind::Main.
    ZodavAzuvidEvudiduvo &window() { return *m_window; }
    // The station window; only with Kind::Station.
    StationWindow &stationWindow() { return *m_station; }

    // Shows the window and runs the event loop until the program quits.
    int exec();

private:
    // The reason a run ends with when the program quits: the signal's, or the quit's own.
    QString quitReason() const;

    SignalWatcher m_signals;
    std::unique_ptr<ZodavAzuvidEvudiduvo> m_window;
    std::unique_ptr<StationWindow> m_station;
};
