#pragma once

#include <QSerialPort>
#include <QString>

// Many USB-serial adapters hold a short read back until a latency timer runs out (16 ms is
// common) or a full USB packet has gathered. A stop-and-wait upgrade waits for that timer on
// every acknowledgement, so right after a port opens its driver is asked for its low-latency
// mode, where it has one. A seam with one source file per system: LowLatencyModePosix.cpp asks
// the Linux serial driver, LowLatencyModeWindows.cpp only says where that setting lives there.
//
// The request never blocks and never fails the port: a driver that refuses it (a
// pseudo-terminal does) leaves the port as it was. Either way the console log says, in one line
// of the tag "PORT", what came of it.
class LowLatencyMode
{
public:
    enum Outcome
    {
        Set,       // the driver took the request
        AlreadyOn, // the port was in low-latency mode already
        Refused,   // the driver has no such mode, or would not switch it on
        NotAsked,  // this system has no such request of the driver
    };

    // Asks the driver of the open port for low-latency mode; portName names it in the log.
    static Outcome request(QSerialPort &port, const QString &portName);
};
