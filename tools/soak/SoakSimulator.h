#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The one zoviz-sim process a soak runs against, in a process of its own so that its memory is
// its own. Its log goes to a file, or it runs quiet.
class SoakSimulator
{
public:
    SoakSimulator() = default;
    ~SoakSimulator();
    SoakSimulator(const SoakSimulator &) = delete;
    SoakSimulator &operator=(const SoakSimulator &) = delete;

    // Starts it with these arguments and waits until it names its line; false with the reason.
    // logPath empty: started with --quiet.
    bool start(const QStringList &arguments, const QString &logPath, QString *error);
    void stop();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }
    // The path of the line it serves.
    QString line() const { return m_line; }

    // $ZOVIZ_SIM, else the zoviz-sim built with this tool.
    static QString programPath();

private:
    QProcess m_process;
    QString m_line;
};
