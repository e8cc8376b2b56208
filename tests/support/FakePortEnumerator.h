#pragma once

#include <QList>

#include "link/PortEnumerator.h"

// Hot-plug events are the one thing tests cannot make for real: this enumerator lists the
// ports it is told and emits arrivals and removals on command.
class FakePortEnumerator : public PortEnumerator
{
public:
    explicit FakePortEnumerator(QList<PortInfo> present = {}, bool notificationsWork = true)
        : m_present(std::move(present)), m_notificationsWork(notificationsWork)
    {
    }

    QList<PortInfo> getPorts() override { return m_present; }
    bool setUpNotifications() override { return m_notificationsWork; }

    void arrive(const PortInfo &info)
    {
        m_present.append(info);
        emit deviceDiscovered(info);
    }
    void remove(const PortInfo &info)
    {
        m_present.removeOne(info);
        emit deviceRemoved(info);
    }

private:
    QList<PortInfo> m_present;
    bool m_notificationsWork;
};
