#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>

#include "sim/BenchReader.h"

class DeviceSimulator;

// Runs a bench (zoviz-sim --bench) on a running line: the commands of a file or of standard
// input (BenchCommand), one at a time as its reader hands them over. A plug or a pull acts at
// once; a wait holds the next line back for its time, so a file is a schedule, and commands
// typed or written by a program run as they come.
//
// A line that is no command, or a command the line refuses (an ID already plugged in, a pull of
// one that is not), is told as one line, "NAME:LINE: why", and skipped; the line runs on. At the
// end of the input nothing more is plugged in or pulled out, and the line runs on too.
class BenchSchedule : public QObject
{
    Q_OBJECT

public:
    using ErrorSink = std::function<void(const QString &line)>;

    // path as for BenchReader ("-": standard input).
    BenchSchedule(DeviceSimulator &simulator, const QString &path, QObject *parent = nullptr);

    // Where the lines that could not run are told; nowhere by default.
    void setErrorSink(ErrorSink sink) { m_errors = std::move(sink); }
    void start();

    // What the lines name the input by: its path, or "standard input".
    QString name() const { return m_name; }
    bool hasEnded() const { return m_ended; }
    int linesRun() const { return m_linesRun; }
    int linesRefused() const { return m_linesRefused; }

signals:
    // The input has ended (or could not be read); nothing more will run.
    void ended();

private:
    void onLine(int number, const QString &text, bool tooLong);
    void onEnded(const QString &problem);
    void refuse(int number, const QString &why);

    DeviceSimulator &m_simulator;
    QString m_name;
    BenchReader m_reader;
    QTimer m_wait;
    ErrorSink m_errors;
    bool m_ended = false;
    int m_linesRun = 0;
    int m_linesRefused = 0;
};
