#pragma once

#include <cstdint>
#include <string>

#include <QStringList>

// What zoviz-window-soak is asked to do, parsed and checked from its command line.
struct SoakOptions
{
    int upgrades = 300;
    uint32_t seed = 1;
    int controllers = 10;
    // Kept here for every upgrade that did not complete (the window's lines and console log),
    // and the simulator's log; empty: nothing kept.
    QString logDirectory;
    // The simulator's fault plan: zoviz-sim options after "--", given to it as they stand.
    QStringList faults;

    // The outcome of reading a command line: run, or leave with this exit code after printing
    // output (help) and error (one line and a pointer to --help).
    struct Parsed
    {
        bool run = false;
        int exitCode = 0;
        std::string output;
        std::string error;
    };
    static Parsed parse(int argc, const char *const *argv, SoakOptions *options);
};
