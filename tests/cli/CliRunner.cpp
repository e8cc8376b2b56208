#include "CliRunner.h"

#include <QJsonDocument>
#include <QProcess>

#include <sys/resource.h>

#include "support/SimFixture.h"

namespace {

QStringList lines(const QString &text)
{
    QStringList result = text.split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// What every run sees: this process's environment, without colours.
QProcessEnvironment plainEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
    return environment;
}

CliRun runProcess(QProcess &process, const QStringList &arguments, const QProcessEnvironment &environment,
                  int guardMs)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(CliRunner::programPath(), arguments);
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
    return run(arguments, plainEnvironment(), guardMs);
}

CliRun CliRunner::run(const QStringList &arguments, const QProcessEnvironment &environment, int guardMs)
{
    QProcess process;
    return runProcess(process, arguments, environment, guardMs);
}

bool CliRunner::limitsAddressSpace()
{
#if defined(__SANITIZE_ADDRESS__)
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
    QProcess process;
    if (limitsAddressSpace()) {
        process.setChildProcessModifier([addressSpaceBytes] {
            const rlimit limit = {addressSpaceBytes, addressSpaceBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    }
    return runProcess(process, arguments, plainEnvironment(), guardMs);
}
