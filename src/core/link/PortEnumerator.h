#pragma once

#include <QList>
#include <QObject>

#include "link/PortInfo.h"

class PeriodicPortScan;

// The ports present now, and notifications when ports arrive or go.
//
// The system's enumerator (createSystemEnumerator) hears the system's ports from udev where the
// build has udev and a udev daemon runs; everywhere else, and always for the extra ports of
// ZOVIZ_EXTRA_PORTS, a periodic scan finds them (PeriodicPortScan). A test double emits the
// same signals on command. Signals are delivered on the thread that owns the enumerator.
class PortEnumerator : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The enumerator of this system, the one the window uses: udev-backed in a build with udev
    // (falling back to the periodic scan where udev cannot be reached), else the periodic scan.
    static PortEnumerator *createSystemEnumerator(QObject *parent = nullptr);

    // The ports present now, in the system's order, then the extra ports.
    virtual QList<PortInfo> getPorts() = 0;
    // Switches arrival and removal notifications on; true when arrivals and removals will be
    // reported from now on, by whatever means, false when they cannot be had at all.
    virtual bool setUpNotifications() = 0;

signals:
    void deviceDiscovered(const PortInfo &info);
    void deviceRemoved(const PortInfo &info);

protected:
    // Passes the scan's arrivals and removals on as this enumerator's own.
    void forward(PeriodicPortScan &scan);
};
