#include "link/PortReturnWatch.h"

#include <QSerialPort>

#include "link/SerialManager.h"
#include "log/ConsoleLog.h"

PortReturnWatch::PortReturnWatch(SerialManager &manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{
    m_look.setInterval(kLookIntervalMs);
    connect(&m_look, &QTimer::timeout, this, &PortReturnWatch::look);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this]() {
        m_look.stop();
        QString reason = m_manager.lastError();
        if (reason.isEmpty())
            reason = QStringLiteral("it did not come back");
        consoleLog(3, "PORT", "Serial port %s did not return within %d ms: %s",
                   qPrintable(m_manager.portName()), m_waitMs, qPrintable(reason));
        emit gaveUp(reason);
    });
}

void PortReturnWatch::start(int waitMs)
{
    if (isWaiting())
        return;
    m_waitMs = waitMs;
    consoleLog(2, "PORT", "Serial port %s lost; waiting up to %d ms for it to return",
               qPrintable(m_manager.portName()), waitMs);
    m_deadline.start(waitMs);
    m_look.start();
}

void PortReturnWatch::stop()
{
    m_look.stop();
    m_deadline.stop();
}

void PortReturnWatch::look()
{
    if (!m_manager.ReopenPort()) {
        // Open already (someone else reopened it) counts as back.
        if (m_manager.GetPort() == nullptr || !m_manager.GetPort()->isOpen())
            return;
    }
    stop();
    consoleLog(4, "PORT", "Serial port %s is back", qPrintable(m_manager.portName()));
    emit returned();
}
