#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// zoviz-sim as a process of its own, so that the simulated controllers never share the event
// loop (or the timing) of the side being measured. The first line it prints is the path of the
// line to open.
class SimProcess
{
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts zoviz-sim with these arguments (--quiet is added) and waits for its path.
    bool start(const QStringList &arguments, int timeoutMs = 10000);
    void stop();

    QString path() const { return m_path; }
    qint64 pid() const { return m_process.processId(); }
    QString errorString() const { return m_error; }

    // Where zoviz-sim is: $ZOVIZ_SIM, else the one built beside the benchmarks.
    static QString programPath();

private:
    QProcess m_process;
    QString m_path;
    QString m_error;
};
