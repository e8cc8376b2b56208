#include "CliRunner.h"

#include <sys/resource.h>

#include <QJsonDocument>
#include <QProcess>

#include "support/SimFixture.h"

namespace {

QStringList lines(const QString &text)
{
    QStringList result = text.split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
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

QString CliRunner::programPath()
{
    return QStringLiteral(ZOVIZ_CLI_PATH);
}

CliRun CliRunner::run(const QStringList &arguments, int guardMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return run(arguments, environment, guardMs);
}

CliRun CliRunner::run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs)
{
    return run(arguments, environment, guardMs, {});
}

CliRun CliRunner::runWithOpenFileLimit(const QStringList &arguments, rlim_t soft, rlim_t hard)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    // Set in the child alone: the test process keeps its own limit (and its pipes to the child).
    return run(arguments, environment, kGuardMs, [soft, hard]() {
        const rlimit limit = {soft, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

CliRun CliRunner::run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs,
                      const std::function<void()> &inChild)
{
    QProcess process;
    if (inChild)
        process.setChildProcessModifier(inChild);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(programPath(), arguments);
    CliRun result;
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString();
        return result;
    }
    process.closeWriteChannel();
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
    return result;
}
