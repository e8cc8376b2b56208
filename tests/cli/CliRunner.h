#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

// Runs the real zoviz-cli program with arguments and collects what it printed and its exit
// code. The event loop keeps turning meanwhile, so a simulator in this process answers it.
struct CliRun
{
    bool finished = false; // false: it was still running at the guard's end and was killed
    int exitCode = -1;     // -1 when it did not exit by itself
    int endedBySignal = 0; // the signal that ended it instead, if one did
    QString out;
    QString err;

    QStringList outLines() const;
    QStringList errLines() const;
    // Standard output read as one JSON object per line (--json of a stream of records).
    std::vector<QJsonObject> outJsonLines() const;
};

class QProcess;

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
#ifndef Q_OS_WIN
    // With the soft and hard limit of open files (ulimit -n) set for the program alone.
    static CliRun runWithOpenFileLimit(const QStringList &arguments, rlim_t soft, rlim_t hard);
#endif

    // Address space for runLimited: room for the program (about 64 MiB) and the blocks of a
    // reader, far less than a large file that it would hold whole.
    static constexpr quint64 kBoundedAddressSpace = 256ull * 1024 * 1024;
    // Whether runLimited limits anything: not in a build with AddressSanitizer, whose shadow memory
    // alone takes more address space than any limit that would tell something, nor on Windows,
    // which has no per-process address-space limit (setrlimit).
    static bool limitsAddressSpace();
    // run with the program's address space limited to addressSpaceBytes (ulimit -v): a program
    // that tries to hold more fails to allocate instead of taking the machine's memory.
    static CliRun runLimited(const QStringList &arguments, quint64 addressSpaceBytes = kBoundedAddressSpace,
                             int guardMs = kGuardMs);

    // The same in two steps, for a test that acts on the program while it runs (a signal, say):
    // start() returns it running (null when it would not start), finish() waits for its end.
    static std::unique_ptr<QProcess> start(const QStringList &arguments);
    static std::unique_ptr<QProcess> start(const QStringList &arguments,
                                           const QProcessEnvironment &environment);
    static CliRun finish(QProcess &process, int guardMs = kGuardMs);

private:
    static CliRun run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs,
                      const std::function<void()> &inChild);
    static std::unique_ptr<QProcess> start(const QStringList &arguments,
                                           const QProcessEnvironment &environment, QString *error,
                                           const std::function<void()> &inChild = {});
};
