#pragma once

#include <functional>
#include <vector>

#include <sys/resource.h>

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs the real zoviz-cli program with arguments and collects what it printed and its exit
// code. The event loop keeps turning meanwhile, so a simulator in this process answers it.
struct CliRun
{
    bool finished = false; // false: it was still running at the guard's end and was killed
    int exitCode = -1;
    QString out;
    QString err;

    QStringList outLines() const;
    QStringList errLines() const;
    // Standard output read as one JSON object per line (--json of a stream of records).
    std::vector<QJsonObject> outJsonLines() const;
};

class CliRunner
{
public:
    // Far beyond what any run here takes: only there so that a hanging program fails the test
    // instead of the whole suite.
    static constexpr int kGuardMs = 120000;

    static QString programPath();
    static CliRun run(const QStringList &arguments, int guardMs = kGuardMs);
    static CliRun run(const QStringList &arguments, const QProcessEnvironment &environment,
                      int guardMs = kGuardMs);
    // With the soft and hard limit of open files (ulimit -n) set for the program alone.
    static CliRun runWithOpenFileLimit(const QStringList &arguments, rlim_t soft, rlim_t hard);

private:
    static CliRun run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs,
                      const std::function<void()> &inChild);
};
