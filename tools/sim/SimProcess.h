#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// zoviz-sim as a process of its own, for the benchmarks and the soak: the simulated controllers
// never share the event loop, the timing or the memory of the side being measured. The first
// line it prints is the path of the line to open.
class SimProcess
{
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Where the next start() writes the simulator's log; empty (the default): it runs with
    // --quiet, and says only why it cannot run.
    void setLogFile(const QString &path) { m_logFile = path; }

    // Starts zoviz-sim with these arguments and waits for its path; false with errorString().
    bool start(const QStringList &arguments, int timeoutMs = 10000);
    void stop();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Writes to its standard input (the commands of --bench -); false when it is not running.
    bool write(const QByteArray &bytes);
    QString path() const { return m_path; }
    qint64 pid() const { return m_process.processId(); }
    QString errorString() const { return m_error; }

    // Where zoviz-sim is: $ZOVIZ_SIM, else the one built with this tree.
    static QString programPath();

private:
    QProcess m_process;
    QString m_logFile;
    QString m_path;
    QString m_error;
};
