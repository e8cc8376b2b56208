#include "link/PortEnumerator.h"

#include "link/PeriodicPortScan.h"
#ifdef ZOVIZ_HAVE_UDEV
#include "link/UdevPortEnumerator.h"
#else
#include "link/ScanningPortEnumerator.h"
#endif

// udev is the one Linux-only way to hear of ports; every system can scan for them.
PortEnumerator *PortEnumerator::createSystemEnumerator(QObject *parent)
{
#ifdef ZOVIZ_HAVE_UDEV
    return new UdevPortEnumerator(parent);
#else
    return new ScanningPortEnumerator(parent);
#endif
}

void PortEnumerator::forward(PeriodicPortScan &scan)
{
    connect(&scan, &PeriodicPortScan::deviceDiscovered, this, &PortEnumerator::deviceDiscovered);
    connect(&scan, &PeriodicPortScan::deviceRemoved, this, &PortEnumerator::deviceRemoved);
}
