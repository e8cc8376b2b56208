/*
 * Delegates listing to PortScanner::presentPorts and refuses notifications with false.
 */
#include "serial/StaticPortEnumerator.h"

#include "serial/PortScanner.h"

QList<PortInfo> StaticPortEnumerator::getPorts() { return PortScanner::presentPorts(); }

bool StaticPortEnumerator::setUpNotifications() { return false; }
