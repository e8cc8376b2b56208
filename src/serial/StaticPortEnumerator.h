#pragma once

#include "serial/PortEnumerator.h"

// Lists the ports present now and offers no notifications: the port list then shows what the
// start-up scan found.
class StaticPortEnumerator : public PortEnumerator
{
    Q_OBJECT

public:
    using PortEnumerator::PortEnumerator;

    QList<PortInfo> getPorts() override;
    bool setUpNotifications() override;
};
