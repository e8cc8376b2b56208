#include "link/LowLatencyMode.h"

#include "log/ConsoleLog.h"

LowLatencyMode::Outcome LowLatencyMode::request(QSerialPort &port, const QString &portName)
{
    Q_UNUSED(port);
    // The driver takes no such request from a program here: its latency timer is one of the
    // port's advanced settings in the device manager.
    consoleLog(
        5, "PORT",
        "Low-latency mode not asked for %s: the adapter's latency is set in its driver's port settings",
        portName.toLocal8Bit().constData());
    return NotAsked;
}
