#include "PortSession.h"

#include <QEventLoop>
#include <QIODevice>
#include <QTimer>

#include "Console.h"
#include "process/ExitCode.h"
#include "files/PathText.h"
#include "link/SerialManager.h"
#include "link/TcpAddress.h"
#include "link/TcpLine.h"
#include "process/SignalWatcher.h"

PortSession::PortSession()
{
    if (const SignalWatcher *watcher = SignalWatcher::current())
        connect(watcher, &SignalWatcher::terminationRequested, this, &PortSession::onTerminationRequested);
}

PortSession::~PortSession()
{
    // Closing at the end is no loss.
    m_channel.setPort(nullptr);
    SerialManager::DestroyInstance();
}

bool PortSession::open(const QString &portName)
{
    m_portName = portName;
    if (const SignalWatcher *watcher = SignalWatcher::current())
        m_stoppedBy = watcher->caughtSignal();
    if (m_stoppedBy != 0)
        return false;
    SerialManager *manager = SerialManager::GetInstance();
    bool opened = manager->OpenPort(portName);
    if (!opened && manager->isOpening())
        opened = awaitOpen(*manager);
    if (m_stoppedBy != 0)
        return false;
    if (opened) {
        connect(manager, &SerialManager::portLost, this, &PortSession::onPortLost);
        m_channel.setPort(manager->GetPort());
        return true;
    }
    QString reason = manager->lastError();
    if (reason.isEmpty())
        reason = QStringLiteral("unknown error");
    Console::error(QStringLiteral("cannot open port %1: %2").arg(PathText::shown(portName), reason));
    const QString hint = openHint(manager->openFailure(), portName);
    if (!hint.isEmpty())
        Console::err(hint);
    manager->ClosePort();
    return false;
}

bool PortSession::awaitOpen(SerialManager &manager)
{
    // The line has a deadline of its own; this one only makes sure that nothing waits for ever.
    const QMetaObject::Connection finished =
        connect(&manager, &SerialManager::openFinished, this, [this](bool) { stopWaiting(); });
    wait(TcpLine::kConnectTimeoutMs + TcpLine::kSettleMs + kOpenGuardMs);
    disconnect(finished);
    // A signal closed the manager's line meanwhile; otherwise the open ended, or is given up.
    if (manager.isOpen())
        return true;
    manager.StopOpening();
    return false;
}

QIODevice *PortSession::port() const
{
    return SerialManager::GetInstance()->GetPort();
}

bool PortSession::wait(int milliseconds)
{
    m_stopped = false;
    if (m_lost || m_stoppedBy != 0)
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(milliseconds);
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
    return m_stopped;
}

void PortSession::stopWaiting()
{
    m_stopped = true;
    if (m_loop != nullptr)
        m_loop->quit();
}

DeviceRequest::Outcome PortSession::ask(DeviceRequest &request, uint16_t command, uint8_t id, int timeoutMs,
                                        const QByteArray &payload)
{
    request.setChannel(&m_channel);
    request.setDeadline(timeoutMs);
    if (!request.start(command, RequestTarget::controller(id), payload))
        return DeviceRequest::Outcome::PortLost;
    return request.waitForFinished();
}

int PortSession::unanswered(DeviceRequest::Outcome outcome, const QString &missing) const
{
    if (outcome == DeviceRequest::Outcome::NoAnswer) {
        Console::error(missing);
        return ExitCode::kNoAnswer;
    }
    return lost();
}

int PortSession::lost() const
{
    if (m_stoppedBy != 0)
        return ExitCode::afterSignal(m_stoppedBy);
    const QString reason = SerialManager::GetInstance()->lossReason();
    Console::error(
        QStringLiteral("the port %1 was lost%2")
            .arg(PathText::shown(m_portName), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    return ExitCode::kPortError;
}

void PortSession::onPortLost()
{
    m_lost = true;
    if (m_loop != nullptr)
        m_loop->quit();
}

void PortSession::onTerminationRequested(int signalNumber)
{
    if (m_stoppedBy == 0)
        m_stoppedBy = signalNumber;
    // Closed without letting go of it first, so that what runs on the port ends at once, as on a
    // lost port.
    SerialManager::GetInstance()->ClosePort();
    if (m_loop != nullptr)
        m_loop->quit();
}

QString PortSession::openHint(PortOpenFailure::Reason reason, const QString &portName)
{
    QStringList hint{QStringLiteral("Hint:")};
    const QString advice = PortOpenFailure::advice(reason, portName);
    // A network line is no port of this PC: the list of ports cannot help, and a malformed name
    // says in its error what to write.
    if (TcpAddress::isTcpName(portName))
        return advice.isEmpty() ? QString() : hint.first() + QLatin1Char(' ') + advice;
    if (!advice.isEmpty())
        hint << advice;
    if (reason == PortOpenFailure::NoPermission)
        hint << QStringLiteral("(sudo usermod -aG dialout $USER)");
    // Where the port may be another one, the list of those present helps.
    if (reason != PortOpenFailure::NoPermission && reason != PortOpenFailure::Busy &&
        reason != PortOpenFailure::OutOfFiles)
        hint << QStringLiteral("zoviz-cli ports lists the ports present.");
    return hint.join(QLatin1Char(' '));
}
