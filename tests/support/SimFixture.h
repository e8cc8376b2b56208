#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "sim/DeviceSimulator.h"
#include "sim/SimDevice.h"

// Starts simulated motor speed controllers on a pseudo-terminal (or a TCP port) for one test, and hands over
// the path to open and the devices with their state (received and stored image, parameter
// record, frame counters, last set-point).
//
// In-process, the simulator shares the test's event loop: wait with waitUntil(), never sleep.
// The path is a symbolic link in a temporary folder, so it stays the same when the simulator
// unplugs and plugs back in. startProcess() runs the zoviz-sim program instead, for tests that
// need the devices in another process.
class SimFixture
{
public:
    static constexpr int kDefaultTimeoutMs = 20000;

    SimFixture();
    ~SimFixture();
    SimFixture(const SimFixture &) = delete;
    SimFixture &operator=(const SimFixture &) = delete;

    // In-process simulator with these devices, in this answering order (on Windows, served over
    // TCP: it has no pseudo-terminals).
    bool start(const std::vector<uint8_t> &deviceIds = {1});
    // In-process simulator set up from zoviz-sim's command line (devices, faults, pacing). The
    // line is always a fresh pseudo-terminal behind the fixture's link, and the log is kept.
    bool startWithArguments(const QStringList &arguments);
    // The same, but the line is served on a free TCP port of 127.0.0.1 alone, as a serial device
    // server serves it: tcpAddress() is what a client opens.
    bool startTcp(const std::vector<uint8_t> &deviceIds = {1});
    bool startTcpWithArguments(const QStringList &arguments);
    // "tcp://127.0.0.1:PORT" of a line served over TCP; empty otherwise.
    QString tcpAddress() const;
    DeviceSimulator &simulator() { return *m_simulator; }
    // The device with this ID; it must be on the line.
    SimDevice &device(uint8_t id);
    // The name a client opens: the link, which follows the line across unplugging, or the TCP
    // address of a line served over TCP.
    QString path() const;
    // The pseudo-terminal's own slave path now (empty while unplugged).
    QString slavePath() const;
    // The simulator's log lines so far.
    const QStringList &log() const { return m_log; }
    bool logContains(const QString &text) const;

    // A path inside the fixture's temporary folder (removed with the fixture).
    QString tempPath(const QString &name) const;
    QString errorString() const { return m_error; }

    // Runs the event loop until condition holds or timeoutMs pass; returns the condition.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kDefaultTimeoutMs);

    // The zoviz-sim program with these arguments; its first line of output, the path, is read.
    bool startProcess(const QStringList &arguments, int timeoutMs = kDefaultTimeoutMs);
    QProcess &process() { return m_process; }
    QString processPath() const { return m_processPath; }
    // What the program wrote to standard error so far.
    QString processLog();
    // Sends SIGTERM and waits for the program to end.
    bool stopProcess(int timeoutMs = kDefaultTimeoutMs);
    static QString programPath();

private:
    enum class Way
    {
        PseudoTerminal,
        Tcp,
    };
    bool addDevices(const std::vector<uint8_t> &deviceIds);
    bool setUp(const QStringList &arguments);
    bool open(Way way);

    QTemporaryDir m_dir;
    std::unique_ptr<DeviceSimulator> m_simulator;
    QStringList m_log;
    QString m_error;
    QProcess m_process;
    QString m_processPath;
    QByteArray m_processStderr;
};
