/*
 * Runs zoviz-sim as a child process and takes the first line it prints on standard output as its
 * path; standard error is discarded. stop asks it to end, and kills it if it has not finished
 * after 5 s.
 */
#include "SimProcess.h"

#include <QDeadlineTimer>

#include <algorithm>

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::programPath()
{
    const QString fromEnvironment = qEnvironmentVariable("ZOVIZ_SIM");
    return fromEnvironment.isEmpty() ? QStringLiteral(ZOVIZ_SIM_PATH) : fromEnvironment;
}

bool SimProcess::start(const QStringList &arguments, int timeoutMs)
{
    // A second start first ends any earlier process and clears its path.
    stop();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(programPath(), QStringList(arguments) << QStringLiteral("--quiet"));
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("zoviz-sim did not start: %1").arg(m_process.errorString());
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    // Waits until a whole line is ready, the process exits, or the deadline passes. The max keeps
    // every wait at least 1 ms.
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired())
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("zoviz-sim printed no path");
        stop();
        return false;
    }
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_path.isEmpty();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    m_path.clear();
}
