/*
 * Serves ports from one periodic scan of all ports. getPorts takes the scan's baseline, and
 * setUpNotifications starts the scan unless it already runs.
 */
#include "link/ScanningPortEnumerator.h"

ScanningPortEnumerator::ScanningPortEnumerator(QObject *parent)
    : PortEnumerator(parent), m_scan(PeriodicPortScan::Scope::AllPorts)
{
    forward(m_scan);
}

QList<PortInfo> ScanningPortEnumerator::getPorts()
{
    return m_scan.takeBaseline();
}

bool ScanningPortEnumerator::setUpNotifications()
{
    if (!m_scan.isActive())
        m_scan.start();
    return true;
}
