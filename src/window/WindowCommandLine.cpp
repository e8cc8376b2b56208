/*
 * Answers the command-line requests that need no window and builds the console texts for them.
 * read scans the raw argv for the help and version switches, working on C strings so that it runs
 * before the toolkit starts. takeStation works later, on the toolkit's QStringList, and strips the
 * station switch. helpText and versionLine produce the text printed for each request.
 */
#include "window/WindowCommandLine.h"

#include <cstring>

#include <QDir>

#include "process/ProgramVersion.h"

WindowCommandLine::Request WindowCommandLine::read(int argc, const char *const *argv)
{
    // Index 0 is the program's name, so the scan starts at 1. Arguments are checked in order and
    // the first match returns, so "-V --help" gives Version. Only exact matches count: "-hV" or
    // "--help=x" start the window.
    for (int index = 1; index < argc; ++index) {
        const char *argument = argv[index];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0)
            return Request::Help;
        if (std::strcmp(argument, "-V") == 0 || std::strcmp(argument, "--version") == 0)
            return Request::Version;
    }
    return Request::Window;
}

bool WindowCommandLine::takeStation(QStringList *arguments)
{
    // removeAll drops every copy, so "--station --station" still yields one true and leaves no
    // copy behind for later parsing.
    return arguments->removeAll(QStringLiteral("--station")) > 0;
}

QString WindowCommandLine::versionLine()
{
    // The name is fixed here, so a renamed executable still prints "zoviz".
    return ProgramVersion::line(QStringLiteral("zoviz"));
}

QString WindowCommandLine::helpText()
{
    // As the port scan splits the variable.
    const QString separator = QStringLiteral("'%1'").arg(QDir::listSeparator());
    // QDir::listSeparator() is ':' on Unix and ';' on Windows, so on Linux the environment line
    // reads "separated by ':'".
    return QStringLiteral(
               "Usage: zoviz [--lang zh|en] [-zeq | --station]\n"
               "The service window for the motor speed controllers on a serial device network.\n"
               "\n"
               "Options:\n"
               "  --lang zh|en   The window's language: zh shows its texts as written, in Chinese;\n"
               "                 en the English translation\n"
               "  --station      Open the station window alone: many lines flashed at once, a plan,\n"
               "                 hands-free flashing, a report\n"
               "  -zeq           Open the debug console and show the parameter and data-exchange\n"
               "                 controls; it counts only alone (but for --lang) and in lower case\n"
               "  -h, --help     Print this help and exit\n"
               "  -V, --version  Print the program's name and version and exit\n"
               "Qt's own options, such as -platform and -style, are taken by Qt.\n"
               "\n"
               "Environment:\n"
               "  ZOVIZ_LANG         zh or en: the language when --lang is not given; without\n"
               "                     either, Chinese for a Chinese system and for the C locale,\n"
               "                     English for every other language (a value other than zh or\n"
               "                     en is warned of and passed over)\n"
               "  ZOVIZ_EXTRA_PORTS  Ports no enumeration lists (a link, a pseudo-terminal,\n"
               "                     tcp://HOST:PORT), separated by %1\n"
               "  ZOVIZ_CONFIG_DIR   The folder of app.cfg, the window's settings\n"
               "  NO_COLOR           When not empty, the debug console's lines are not coloured\n"
               "\n"
               "Exit status: 0 once the window is closed; 2 when --lang names a language other than\n"
               "zh or en.\n")
        .arg(separator);
}
