#pragma once

#include <QString>

#include "sim/SimPlug.h"

// One line of a bench (zoviz-sim --bench): a controller plugged in or pulled out, or a wait.
//
//   plug ID [cpu=C0-DE-00-07] [app=2.3.0.1] [loader=1.0.0.7] [flashed-app=2.4.0.0] [boot=MS]
//           [type=N] [refuse=request|chunk|end[,...]] [pull-after-chunk=N [replug-after=MS]]
//   pull ID [type=N]
//   wait MS
//
// Words are separated by blanks; a '#' starts a comment that runs to the end of the line, and a
// line with nothing else is nothing to do. Versions and CPU identifiers are written as the
// program writes them elsewhere.
struct BenchCommand
{
    enum class Kind
    {
        Nothing, // a blank line or a comment
        Plug,
        Pull,
        Wait,
    };
    // The longest wait, boot and return: an hour.
    static constexpr int kMaxMs = 3600000;

    Kind kind = Kind::Nothing;
    // Plug: the controller to plug in. Pull: its ID and type.
    SimPlug plug;
    // Wait: the commands after it run this much later.
    int waitMs = 0;

    // False, with a one-line reason, for a line that is none of the above.
    static bool parse(const QString &line, BenchCommand &command, QString *error);
};
