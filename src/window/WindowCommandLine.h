#pragma once

#include <QString>
#include <QStringList>

// What the window program's command line asks for before any window exists: --help and --version
// are answered on the console and the program ends; anything else starts the window. They are
// read from the raw arguments, before the toolkit starts, so that they need no display.
class WindowCommandLine
{
public:
    enum class Request
    {
        Window,
        Help,
        Version,
    };

    // -h/--help or -V/--version anywhere (the first of them wins); otherwise Window.
    static Request read(int argc, const char *const *argv);

    // Takes "--station" out of arguments: true when it was there.
    static bool takeStation(QStringList *arguments);

    // The options, Qt's own, and the environment variables the window reads.
    static QString helpText();
    // "zoviz 1.0.1"
    static QString versionLine();
};
