#include "link/SerialManager.h"

#include "link/SerialLine.h"
#include "link/TcpAddress.h"

namespace {
SerialManager *instance = nullptr;
}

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
    connect(m_line.get(), &Line::openFinished, this, &SerialManager::openFinished);
    connect(m_line.get(), &Line::lost, this, &SerialManager::portLost);
    m_portName = portName;
    return ReopenPort();
}

QString SerialManager::portLocation(const QString &portName)
{
    return TcpAddress::isTcpName(portName) ? portName : SerialLine::location(portName);
}

bool SerialManager::ReopenPort()
{
    if (!HasPortName() || m_line == nullptr || m_line->isOpen() || m_line->isOpening())
        return false;
    return m_line->open();
}

void SerialManager::StopOpening()
{
    if (isOpening())
        m_line->close();
}

bool SerialManager::ClosePort()
{
    if (m_line != nullptr) {
        m_line->disconnect(this);
        m_line.reset();
    }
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
    return m_line != nullptr ? m_line->lastError() : QString();
}

PortOpenFailure::Reason SerialManager::openFailure() const
{
    return m_line != nullptr ? m_line->openFailure() : PortOpenFailure::None;
}

QSerialPort::SerialPortError SerialManager::lastOpenError() const
{
    // A failed open leaves its error on the port; a successful one clears it.
    const QSerialPort *port = serialPort();
    return port != nullptr && !port->isOpen() ? port->error() : QSerialPort::NoError;
}

QString SerialManager::lossReason() const
{
    return m_line != nullptr ? m_line->lossReason() : QString();
}
