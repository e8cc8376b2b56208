#include "window/ZodavAzuvidEvudiduvo.h"

#include "link/PortEnumerator.h"
#include "link/SerialManager.h"

// The port list: filled once at start-up, then kept by the arrival and removal notifications.

void ZodavAzuvidEvudiduvo::RefreshPortList(int mode, const QString &friendlyName)
{
    QComboBox *list = ui.Serial_ComboBox;
    switch (mode) {
    case 0:
        for (const PortInfo &port : m_enumerator->getPorts()) {
            if (list->findText(port.friendlyName, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
                continue;
            portMap.insert(port.friendlyName, port.portName);
            list->addItem(port.friendlyName);
        }
        break;
    case 1:
        list->addItem(friendlyName);
        break;
    case -1: {
        const int index = list->findText(friendlyName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            list->removeItem(index);
        break;
    }
    default:
        break;
    }
}

void ZodavAzuvidEvudiduvo::hasComDiscovered(const PortInfo &QPortInfo)
{
    const bool remembered = isHeldPort(QPortInfo);
    // The open port's return finds its entry kept while it was away; one that comes back under
    // another name takes that entry's place.
    if (remembered && !m_awayPortEntry.isEmpty()) {
        if (QPortInfo.friendlyName != m_awayPortEntry) {
            RefreshPortList(-1, m_awayPortEntry);
            RefreshPortList(1, QPortInfo.friendlyName);
        }
        m_awayPortEntry.clear();
    } else {
        RefreshPortList(1, QPortInfo.friendlyName);
    }
    if (!portMap.contains(QPortInfo.friendlyName))
        portMap.insert(QPortInfo.friendlyName, QPortInfo.portName);

    if (!remembered)
        return;

    selectPortEntry(QPortInfo.friendlyName);
    if (m_serialManager->ReopenPort())
        restartUpgrade();
}

void ZodavAzuvidEvudiduvo::hasComRemoved(const PortInfo &QPortInfo)
{
    const bool openPort = isHeldPort(QPortInfo);
    // While the open port is away, its entry stays the list's current one, so that the window
    // never names another port as the open one; it goes when the operator closes the port.
    if (openPort) {
        if (m_awayPortEntry.isEmpty() && selectPortEntry(QPortInfo.friendlyName))
            m_awayPortEntry = QPortInfo.friendlyName;
    } else {
        RefreshPortList(-1, QPortInfo.friendlyName);
    }

    // Only the open port's own removal closes it; unplugging another adapter must not stall a
    // running upgrade. A removal that names no port closes it as before.
    Line *line = m_serialManager->line();
    if (line == nullptr)
        return;
    if (QPortInfo.portName.isEmpty() || openPort)
        line->close();
}

bool ZodavAzuvidEvudiduvo::isHeldPort(const PortInfo &info) const
{
    return m_serialManager->line() != nullptr && !info.portName.isEmpty() &&
           info.portName == m_serialManager->portName();
}

bool ZodavAzuvidEvudiduvo::selectPortEntry(const QString &friendlyName)
{
    const int index = ui.Serial_ComboBox->findText(friendlyName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        ui.Serial_ComboBox->setCurrentIndex(index);
    return index >= 0;
}

void ZodavAzuvidEvudiduvo::dropAwayPortEntry()
{
    if (m_awayPortEntry.isEmpty())
        return;
    RefreshPortList(-1, m_awayPortEntry);
    m_awayPortEntry.clear();
}

void ZodavAzuvidEvudiduvo::On_Fresh_PushButton()
{
    checkPathExists(ui.FilePath_LineEdit);
}
