#pragma once

#include <QList>
#include <QObject>

#include "link/PortInfo.h"

// The ports present now, and notifications when ports arrive or go.
//
// The real enumerator watches the system's device events; a test double emits the same
// signals on command. Signals are delivered on the thread that owns the enumerator.
class PortEnumerator : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The ports present now, in the system's order, then the extra ports.
    virtual QList<PortInfo> getPorts() = 0;
    // Switches arrival and removal notifications on; false when they cannot be had.
    virtual bool setUpNotifications() = 0;

signals:
    void deviceDiscovered(const PortInfo &info);
    void deviceRemoved(const PortInfo &info);
};
