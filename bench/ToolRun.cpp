/*
 * Runs a program with posix_spawn and blocks in wait4 until it exits. Its standard output goes to
 * outputPath, created or truncated with mode 0600, and standard error is duplicated onto the same
 * file. Wall time comes from a clock started just before the spawn; CPU time and peak memory come
 * from the rusage that wait4 fills. A failed spawn or wait sets a problem and leaves every measure
 * at zero. A non-zero or signalled exit keeps the measures and adds the last 400 bytes of the
 * output.
 */
#include "ToolRun.h"

#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

ToolRun ToolRun::run(const QString &program, const QStringList &arguments, const QString &outputPath)
{
    ToolRun run;
    const QString name = QFileInfo(program).fileName();
    // storage owns the argument bytes and argv points into them, so storage must not grow after
    // argv is built and must outlive the spawn.
    std::vector<QByteArray> storage = {program.toLocal8Bit()};
    for (const QString &argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray output = outputPath.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Opening fd 1 first and then duplicating it onto fd 2 makes both streams write to one file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    // posix_spawn does no PATH search, so program must name the file itself.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.problem = QStringLiteral("%1 did not start").arg(name);
        return run;
    }
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) {
        run.problem = QStringLiteral("wait4 failed");
        return run;
    }
    run.wallSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const auto seconds = [](const timeval &time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // ru_maxrss is read as kibibytes: 204800 gives 200.0.
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // A process killed by a signal fails WIFEXITED, so it counts as not ok.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        QFile log(outputPath);
        run.problem =
            QStringLiteral("%1 failed: %2")
                .arg(name, log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(400))
                                                         : QStringLiteral("no output"));
    }
    return run;
}
