#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns SIGINT, SIGTERM, SIGHUP and SIGPIPE into a signal of the event loop, so that a program
// stops through its normal paths (ports closed and their lock files released, links removed,
// reports written) instead of wherever the signal found it. The handler only notes the signal and writes one
// byte to a pipe, which is all a signal handler may safely do; the event loop reads the pipe.
//
//   SIGINT/TERM/HUP/PIPE --> handler: note it, one byte --> pipe --> event loop --> terminationRequested
//
// Signal dispositions belong to the process, so one watcher watches at a time: current() is that
// one, for the parts of a program that stop themselves on its signal. With
// SecondSignal::EndsProgram the handler puts the default actions back at the first, so that a
// second one ends the program at once, even where the first is still being handled; a broken pipe
// is ignored from then on (its write fails instead).
//
// Windows has no such signals: there the console's Ctrl-C is told as SIGINT, and Ctrl-Break and
// the console's closing as SIGTERM (SignalWatcherWindows.cpp; SignalWatcherPosix.cpp elsewhere).
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    enum class SecondSignal
    {
        Watched,     // every signal is told, as the first
        EndsProgram, // the default action: the program ends at once
    };

    explicit SignalWatcher(SecondSignal second = SecondSignal::Watched, QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const { return m_watching; }
    // The watcher that watches now, or null.
    static SignalWatcher *current();
    // The first signal caught since watching began (0: none yet). The handler notes it at once,
    // so code that runs outside the event loop can ask before it starts something.
    int caughtSignal() const;
    // "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE".
    static QString signalName(int signalNumber);

signals:
    void terminationRequested(int signalNumber);

private:
    static void setCurrent(SignalWatcher *watcher);
    void onNotified();

    bool m_watching = false;
    QSocketNotifier *m_notifier = nullptr; // where signals come through a pipe
};
