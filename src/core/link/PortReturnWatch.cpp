/*
 * Waits for a lost serial port to come back. start() arms a one-shot deadline and a repeating
 * look; each look asks the SerialManager to reopen the port, and either a successful look or a
 * later openFinished(true) calls back(), which stops both timers and emits returned(). When the
 * deadline fires first, the looks stop, any open under way is cancelled, and gaveUp() carries the
 * manager's last error or a default reason.
 */
#include "link/PortReturnWatch.h"

#include "link/SerialManager.h"
#include "log/ConsoleLog.h"

PortReturnWatch::PortReturnWatch(SerialManager &manager, QObject *parent)
    : QObject(parent), m_manager(manager)
{
    m_look.setInterval(kLookIntervalMs);
    connect(&m_look, &QTimer::timeout, this, &PortReturnWatch::look);
    // A network line's try ends later than the look that started it.
    connect(&m_manager, &SerialManager::openFinished, this, [this](bool opened) {
        if (opened && isWaiting())
            back();
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this]() {
        m_look.stop();
        m_manager.StopOpening();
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
    // A second start() neither restarts the deadline nor changes m_waitMs.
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
    // A try still under way would open the line after the wait ended.
    if (isWaiting())
        m_manager.StopOpening();
    m_look.stop();
    m_deadline.stop();
}

void PortReturnWatch::look()
{
    // Skipping while a try is under way avoids starting a second one; that try's result arrives
    // through openFinished instead.
    if (m_manager.isOpening())
        return;
    // Open already (someone else reopened it) counts as back.
    if (!m_manager.ReopenPort() && !m_manager.isOpen())
        return;
    back();
}

void PortReturnWatch::back()
{
    m_look.stop();
    m_deadline.stop();
    consoleLog(4, "PORT", "Serial port %s is back", qPrintable(m_manager.portName()));
    emit returned();
}
