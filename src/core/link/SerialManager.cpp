#include "link/SerialManager.h"

#include <QDir>
#include <QFileInfo>

#include "link/DeviceFolder.h"
#include "link/SerialLine.h"
#include "link/TcpAddress.h"
#include "log/ConsoleLog.h"

namespace {
SerialManager *instance = nullptr;
PortClaim::Role defaultRole = PortClaim::Role::CommandLine;
QString defaultProgram;
} // namespace

SerialManager::SerialManager(QObject *parent) : QObject(parent) {}

SerialManager *SerialManager::GetInstance()
{
    if (instance == nullptr)
        instance = new SerialManager();
    return instance;
}

void SerialManager::DestroyInstance()
{
    delete instance;
    instance = nullptr;
}

SerialManager::~SerialManager()
{
    ClosePort();
    if (instance == this)
        instance = nullptr;
}

bool SerialManager::OpenPort(const QString &portName)
{
    if (HasPortName())
        ClosePort();

    m_line = Line::forName(portName);
    connect(m_line.get(), &Line::openFinished, this, &SerialManager::onOpenFinished);
    connect(m_line.get(), &Line::lost, this, &SerialManager::portLost);
    m_portName = portName;
    return ReopenPort();
}

QString SerialManager::portLocation(const QString &portName)
{
    return TcpAddress::isTcpName(portName) ? portName : SerialLine::location(portName);
}

QString SerialManager::portIdentity(const QString &portName)
{
    if (TcpAddress::isTcpName(portName)) {
        const TcpAddress address = TcpAddress::parse(portName);
        return address.isValid() ? address.name() : portName;
    }
    const QString path = DeviceFolder::pathOf(SerialLine::location(portName));
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString identity = canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    return DeviceFolder::ignoresCase() ? identity.toCaseFolded() : identity;
}

void SerialManager::setHolder(PortClaim::Role role, const QString &program)
{
    m_holderRole = role;
    m_holderProgram = program;
}

void SerialManager::setDefaultHolder(PortClaim::Role role, const QString &program)
{
    defaultRole = role;
    defaultProgram = program;
}

PortClaim::Holder SerialManager::holder() const
{
    return m_holderRole ? PortClaim::ourselves(*m_holderRole, m_holderProgram)
                        : PortClaim::ourselves(defaultRole, defaultProgram);
}

bool SerialManager::ReopenPort()
{
    if (!HasPortName() || m_line == nullptr || m_line->isOpen() || m_line->isOpening())
        return false;
    m_claimFailure = PortOpenFailure::None;
    // Refused, the port is never touched: nothing reaches the line of whoever holds it.
    if (!m_claim.isHeld() && !m_claim.take(m_portName, holder())) {
        if (m_claim.refusedBy()) {
            m_claimFailure = PortOpenFailure::Busy;
            return false;
        }
        // No claim can be written here (the folder of claims is not writable): the port opens
        // unclaimed, as it did before claims, rather than no port opening at all.
        consoleLog(2, "PORT", "%s opens without a claim: %s", qPrintable(m_portName),
                   qPrintable(m_claim.error()));
    }
    const bool opened = m_line->open();
    if (opened)
        m_claimUsed = true;
    else if (!m_line->isOpening())
        releaseUnusedClaim();
    return opened;
}

void SerialManager::onOpenFinished(bool opened)
{
    // Before the receivers hear of it, so that they find the claim as the outcome leaves it.
    if (opened)
        m_claimUsed = true;
    else
        releaseUnusedClaim();
    emit openFinished(opened);
}

void SerialManager::releaseUnusedClaim()
{
    if (!m_claimUsed)
        m_claim.release();
}

void SerialManager::StopOpening()
{
    if (isOpening())
        m_line->close();
    // Also where a lost line's wait gives up on it: its owner no longer means to open it.
    if (!isOpen()) {
        m_claim.release();
        m_claimUsed = false;
    }
}

bool SerialManager::ClosePort()
{
    if (m_line != nullptr) {
        m_line->disconnect(this);
        m_line.reset();
    }
    m_claim.release();
    m_claimUsed = false;
    m_claimFailure = PortOpenFailure::None;
    m_portName.clear();
    return true;
}

QIODevice *SerialManager::GetPort() const
{
    return m_line != nullptr ? m_line->device() : nullptr;
}

QSerialPort *SerialManager::serialPort() const
{
    return m_line != nullptr ? m_line->serialPort() : nullptr;
}

QString SerialManager::lastError() const
{
    if (m_claimFailure != PortOpenFailure::None)
        return m_claim.error();
    return m_line != nullptr ? m_line->lastError() : QString();
}

PortOpenFailure::Reason SerialManager::openFailure() const
{
    if (m_claimFailure != PortOpenFailure::None)
        return m_claimFailure;
    return m_line != nullptr ? m_line->openFailure() : PortOpenFailure::None;
}

QSerialPort::SerialPortError SerialManager::lastOpenError() const
{
    // A refused claim never tried the port.
    if (m_claimFailure != PortOpenFailure::None)
        return QSerialPort::NoError;
    // A failed open leaves its error on the port; a successful one clears it.
    const QSerialPort *port = serialPort();
    return port != nullptr && !port->isOpen() ? port->error() : QSerialPort::NoError;
}

QString SerialManager::lossReason() const
{
    return m_line != nullptr ? m_line->lossReason() : QString();
}

std::optional<PortClaim::Holder> SerialManager::claimHolder() const
{
    return m_claimFailure == PortOpenFailure::Busy ? m_claim.refusedBy() : std::nullopt;
}
