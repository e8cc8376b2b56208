/*
 * Runs zoviz-sim as a child process and takes the first line of its standard output as the path to
 * open. start() first stops any earlier run. It then adds --quiet or sends standard error to the
 * log file, and waits for that line under a deadline. path() and errorString() hold the outcome,
 * and the destructor calls stop() so the child ends with the object.
 */
#include "sim/SimProcess.h"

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
    stop();
    QStringList all = arguments;
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Quiet, it writes to standard error only why it cannot run: kept to say so.
    if (m_logFile.isEmpty())
        all << QStringLiteral("--quiet");
    else
        m_process.setStandardErrorFile(m_logFile);
    m_process.start(programPath(), all);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(programPath(), m_process.errorString());
        return false;
    }
    // One deadline covers every wait for the first line. The floor of 1 ms keeps a 0 or -1 from
    // remainingTime() out of waitForReadyRead(), where -1 would wait without end.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine() && isRunning() && !deadline.hasExpired())
        m_process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    // No whole line arrived before the deadline or the child's exit. The first line of its
    // standard error, read after up to 1 s for it to finish, is added to the reason; with a log
    // file set, that text went to the file instead.
    if (m_path.isEmpty()) {
        m_process.waitForFinished(1000);
        const QString said = QString::fromLocal8Bit(m_process.readAllStandardError())
                                 .trimmed()
                                 .section(QLatin1Char('\n'), 0, 0);
        m_error =
            QStringLiteral("zoviz-sim %1 named no line%2")
                .arg(all.join(QLatin1Char(' ')), said.isEmpty() ? QString() : QStringLiteral(": ") + said);
        stop();
        return false;
    }
    return true;
}

bool SimProcess::write(const QByteArray &bytes)
{
    return isRunning() && m_process.write(bytes) == bytes.size();
}

void SimProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // The child gets 5 s to end after terminate(), then is killed and waited for up to another
        // 5 s.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    m_path.clear();
}
