#pragma once

#include "link/PeriodicPortScan.h"
#include "link/PortEnumerator.h"

// The portable enumerator: the ports present, and their arrivals and removals from the
// periodic scan of the system's serial ports and the extra ports. What a system without udev
// (or a build without it) uses.
class ScanningPortEnumerator : public PortEnumerator
{
    Q_OBJECT

public:
    explicit ScanningPortEnumerator(QObject *parent = nullptr);

    // The ports present now; the scan reports what changes after this list.
    QList<PortInfo> getPorts() override;
    // Starts the scan; always true.
    bool setUpNotifications() override;

private:
    PeriodicPortScan m_scan;
};
