/*
 * Creates the line a name calls for, TCP or serial, finds the line owning a device through its
 * parent, and records each open's outcome.
 */
#include "link/Line.h"

#include <QIODevice>

#include "link/SerialLine.h"
#include "link/TcpAddress.h"
#include "link/TcpLine.h"

Line::Line(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

Line::~Line() = default;

std::unique_ptr<Line> Line::forName(const QString &portName)
{
    if (TcpAddress::isTcpName(portName))
        return std::make_unique<TcpLine>(portName);
    return std::make_unique<SerialLine>(portName);
}

Line *Line::of(const QIODevice *device)
{
    // A line's device is its child, and no other device is.
    return device != nullptr ? qobject_cast<Line *>(device->parent()) : nullptr;
}

bool Line::isOpen() const
{
    return device()->isOpen();
}

void Line::setOpenOutcome(PortOpenFailure::Reason failure, const QString &error)
{
    m_openFailure = failure;
    // A successful open drops any error text, so no old error outlives it.
    m_lastError = failure == PortOpenFailure::None ? QString() : error;
}
