#pragma once

#include <QString>
#include <QStringList>

// One run of a program in a process of its own, its standard output and error into a file: the
// wall-clock from start to exit, and the CPU time (user + system) and peak resident memory that
// wait4() reports for the process.
struct ToolRun
{
    bool ok = false; // exit code 0
    QString problem; // why not, with the end of its output
    double wallSeconds = 0.0;
    double cpuSeconds = 0.0;
    double peakMegabytes = 0.0;

    static ToolRun run(const QString &program, const QStringList &arguments, const QString &outputPath);
};
