#include "CliRunner.h"

#include <QFileInfo>

#include <QJsonDocument>
#include <QProcess>
#include <QThread>

#include <cstdio>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

#include "support/SimFixture.h"

namespace {

// A Windows program's text output ends its lines with "\r\n".
QStringList lines(const QString &text)
{
    QStringList result =
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

QProcessEnvironment defaultEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return environment;
}

} // namespace

QStringList CliRun::outLines() const
{
    return lines(out);
}

QStringList CliRun::errLines() const
{
    return lines(err);
}

std::vector<QJsonObject> CliRun::outJsonLines() const
{
    std::vector<QJsonObject> objects;
    for (const QString &line : outLines())
        objects.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// Made absolute as the program starts, before a test moves to another folder: the build's path
// may be rooted without a drive (a cross-build's, run under Wine), which only the folder the
// test started in completes.
static const QString kProgramPath = QFileInfo(QStringLiteral(ZOVIZ_CLI_PATH)).absoluteFilePath();

QString CliRunner::programPath()
{
    return kProgramPath;
}

CliRun CliRunner::run(const QStringList &arguments, int guardMs)
{
    return run(arguments, defaultEnvironment(), guardMs);
}

CliRun CliRunner::run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs)
{
    return run(arguments, environment, guardMs, {});
}

#ifndef Q_OS_WIN
CliRun CliRunner::runWithOpenFileLimit(const QStringList &arguments, rlim_t soft, rlim_t hard)
{
    // Set in the child alone: the test process keeps its own limit (and its pipes to the child).
    return run(arguments, defaultEnvironment(), kGuardMs, [soft, hard]() {
        const rlimit limit = {soft, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
}
#endif

bool CliRunner::limitsAddressSpace()
{
#if defined(Q_OS_WIN)
    return false;
#elif defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

CliRun CliRunner::runLimited(const QStringList &arguments, quint64 addressSpaceBytes, int guardMs)
{
#ifdef Q_OS_WIN
    // No limit to set (limitsAddressSpace() is false): the program runs as run() runs it.
    Q_UNUSED(addressSpaceBytes);
    return run(arguments, defaultEnvironment(), guardMs);
#else
    if (!limitsAddressSpace())
        return run(arguments, defaultEnvironment(), guardMs);
    return run(arguments, defaultEnvironment(), guardMs, [addressSpaceBytes]() {
        const rlimit limit = {addressSpaceBytes, addressSpaceBytes};
        ::setrlimit(RLIMIT_AS, &limit);
    });
#endif
}

CliRun CliRunner::run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs,
                      const std::function<void()> &inChild)
{
    QString error;
    const std::unique_ptr<QProcess> process = start(arguments, environment, &error, inChild);
    if (process == nullptr) {
        CliRun result;
        result.err = error;
        return result;
    }
    return finish(*process, guardMs);
}

std::unique_ptr<QProcess> CliRunner::start(const QStringList &arguments)
{
    return start(arguments, defaultEnvironment());
}

std::unique_ptr<QProcess> CliRunner::start(const QStringList &arguments,
                                           const QProcessEnvironment &environment)
{
    QString error;
    return start(arguments, environment, &error);
}

std::unique_ptr<QProcess> CliRunner::start(const QStringList &arguments,
                                           const QProcessEnvironment &environment, QString *error,
                                           const std::function<void()> &inChild)
{
    auto process = std::make_unique<QProcess>();
#ifdef Q_OS_WIN
    // Nothing runs in the child between fork and exec on Windows: no caller here asks for it.
    if (inChild) {
        *error = QStringLiteral("a step in the child process needs fork(), which Windows lacks");
        return nullptr;
    }
#else
    if (inChild)
        process->setChildProcessModifier(inChild);
#endif
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(programPath(), arguments);
#ifdef Q_OS_WIN
    // Under Wine, with several test programs starting processes at once, a start now and then
    // fails at once without the program having run; one more try tells that from a real fault.
    if (!process->waitForStarted(10000) && process->error() == QProcess::FailedToStart) {
        std::fprintf(stderr, "CliRunner: %s; starting it once more\n", qPrintable(process->errorString()));
        QThread::msleep(200);
        process->start(programPath(), arguments);
    }
#endif
    if (!process->waitForStarted(10000)) {
        *error = QStringLiteral("%1 did not start: %2").arg(programPath(), process->errorString());
        return nullptr;
    }
    process->closeWriteChannel();
    return process;
}

CliRun CliRunner::finish(QProcess &process, int guardMs)
{
    CliRun result;
    result.finished =
        SimFixture::waitUntil([&process] { return process.state() == QProcess::NotRunning; }, guardMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    if (result.finished && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    else if (result.finished)
        // For a program a signal ended, the exit code is that signal's number.
        result.endedBySignal = process.exitCode();
    return result;
}
