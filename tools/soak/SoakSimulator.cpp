/*
 * Starts the zoviz-sim the soak runs against and reads the first line of its standard output as
 * the path of the line it serves. The program comes from ZOVIZ_SIM or the built-in path. Without a
 * log path it runs with --quiet; otherwise its standard error goes to that file. A failed start
 * stops the child and puts the reason in error, and the destructor stops it as well.
 */
#include "SoakSimulator.h"

#include <QDeadlineTimer>

namespace {

constexpr int kStartTimeoutMs = 10000;

} // namespace

SoakSimulator::~SoakSimulator()
{
    stop();
}

QString SoakSimulator::programPath()
{
    const QString chosen = qEnvironmentVariable("ZOVIZ_SIM");
    return chosen.isEmpty() ? QStringLiteral(ZOVIZ_SIM_PATH) : chosen;
}

bool SoakSimulator::start(const QStringList &arguments, const QString &logPath, QString *error)
{
    QStringList all = arguments;
    // Quiet, it writes to standard error only why it cannot run: kept to say so.
    if (logPath.isEmpty())
        all << QStringLiteral("--quiet");
    else
        m_process.setStandardErrorFile(logPath);
    m_process.start(programPath(), all);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        *error = QStringLiteral("%1 did not start: %2").arg(programPath(), m_process.errorString());
        return false;
    }
    // The first line it prints is the line to open.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!m_process.canReadLine() && isRunning() && !deadline.hasExpired())
        m_process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
    m_line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    // An empty or missing line fails the start. The first line of the child's standard error is
    // added to the reason, but with a log path set that text went to the file.
    if (m_line.isEmpty()) {
        m_process.waitForFinished(1000);
        const QString said = QString::fromLocal8Bit(m_process.readAllStandardError())
                                 .trimmed()
                                 .section(QLatin1Char('\n'), 0, 0);
        *error =
            QStringLiteral("zoviz-sim %1 named no line%2")
                .arg(all.join(QLatin1Char(' ')), said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        stop();
        return false;
    }
    return true;
}

void SoakSimulator::stop()
{
    // Only a running child is stopped: first terminate(), then kill() if it has not ended within 5
    // s.
    if (!isRunning())
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
