#include "link/SerialLine.h"

#include <QDir>
#include <QFileInfo>

#include "link/LowLatencyMode.h"
#include "link/SerialManager.h"

SerialLine::SerialLine(const QString &portName, QObject *parent)
    : Line(portName, parent), m_port(new QSerialPort(this))
{
    m_port->setPortName(deviceLocation(portName));
    m_port->setBaudRate(SerialManager::kBaudRate);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    connect(m_port, &QSerialPort::errorOccurred, this, &SerialLine::onPortError);
}

SerialLine::~SerialLine()
{
    m_port->disconnect(this);
    m_port->close();
}

QString SerialLine::location(const QString &portName)
{
    // QSerialPort takes any name that does not start with '/' for a name below /dev.
    if (portName.contains(QLatin1Char('/')) && !portName.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(QDir::current().absoluteFilePath(portName));
    return portName;
}

QString SerialLine::deviceLocation(const QString &portName)
{
    const QString path = location(portName);
    if (!path.startsWith(QLatin1Char('/')))
        return path; // a bare name of the system's device folder ("ttyUSB0", "COM3")
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? path : device;
}

bool SerialLine::open()
{
    if (m_port->isOpen())
        return false;
    const QString device = deviceLocation(name());
    m_port->setPortName(device);
    const bool opened = m_port->open(QIODevice::ReadWrite);
    // The port keeps its error until the next open: SerialManager::lastOpenError reads it there.
    setOpenOutcome(PortOpenFailure::after(opened ? QSerialPort::NoError : m_port->error(), device),
                   m_port->errorString());
    if (opened) {
        m_port->clearError();
        // Asked only once the port is open, and never in the way of its use: a driver that
        // refuses leaves the port as it was.
        LowLatencyMode::request(*m_port, name());
    }
    return m_port->isOpen();
}

void SerialLine::close()
{
    m_port->close();
}

void SerialLine::onPortError(QSerialPort::SerialPortError error)
{
    // A vanished device makes the port report the same error on every turn of the event loop
    // while it stays open. The first one closes it; the line stays, so the device's return can
    // reopen it.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;
    if (!m_port->isOpen())
        return;
    m_port->close();
    m_port->clearError();
    emit lost();
}
