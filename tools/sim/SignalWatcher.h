#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal of the event loop, so the program can end the loop
// and let its destructors remove what it made (the link). The handler only writes one byte to
// a pipe, which is all a signal handler may safely do.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool isWatching() const { return m_notifier != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void onNotified();

    QSocketNotifier *m_notifier = nullptr;
};
