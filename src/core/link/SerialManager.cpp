#include "link/SerialManager.h"

#include "link/LowLatencyMode.h"

#include <QDir>
#include <QMetaObject>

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

    m_port = new QSerialPort();
    m_port->setPortName(portLocation(portName));
    m_port->setBaudRate(kBaudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialManager::onPortError);
    m_portName = portName;
    return ReopenPort();
}

QString SerialManager::portLocation(const QString &portName)
{
    // QSerialPort takes any name that does not start with '/' for a name below /dev.
    if (portName.contains(QLatin1Char('/')) && !portName.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(QDir::current().absoluteFilePath(portName));
    return portName;
}

bool SerialManager::ReopenPort()
{
    if (!HasPortName() || m_port == nullptr || m_port->isOpen())
        return false;
    const bool opened = m_port->open(QIODevice::ReadWrite);
    m_lastError = opened ? QString() : m_port->errorString();
    m_lastOpenError = opened ? QSerialPort::NoError : m_port->error();
    m_openFailure = PortOpenFailure::after(m_lastOpenError, portLocation(m_portName));
    if (opened) {
        m_port->clearError();
        // Asked only once the port is open, and never in the way of its use: a driver that
        // refuses leaves the port as it was.
        LowLatencyMode::request(*m_port, m_portName);
    }
    return m_port->isOpen();
}

bool SerialManager::ClosePort()
{
    if (m_port != nullptr) {
        m_port->disconnect(this);
        m_port->close();
        delete m_port;
        m_port = nullptr;
    }
    m_portName.clear();
    return true;
}

void SerialManager::onPortError(QSerialPort::SerialPortError error)
{
    // A vanished device makes the port report the same error on every turn of the event loop
    // while it stays open. The first one closes it; the object and its name stay, so the
    // device's return can reopen it.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    QSerialPort *port = m_port;
    if (port == nullptr || sender() != port || !port->isOpen())
        return;
    port->close();
    port->clearError();
    emit portLost();
}
