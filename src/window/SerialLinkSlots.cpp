#include "window/ZodavAzuvidEvudiduvo.h"

#include <QMessageBox>
#include <QPixmap>

#include "log/ConsoleLog.h"
#include "link/PortOpenFailure.h"
#include "link/SerialManager.h"

// The Open/Close button and the window's display of the link.

void ZodavAzuvidEvudiduvo::On_SerialOpenAndClose()
{
    if (m_serialManager->HasPortName()) {
        // Closed on purpose: not a loss to wait out. An upgrade cannot go on without its port.
        m_channel.setPort(nullptr);
        m_upgrade.abort(tr("the port was closed"));
        m_serialManager->ClosePort();
        SetOpenStatus(false);
        m_serialCommunication.chunkIndex = 0;
        consoleLog(1, "PORT", "Serial port close success.");
        return;
    }

    const QString name = portMap.value(ui.Serial_ComboBox->currentText());
    if (name.isEmpty()) {
        QMessageBox::warning(this, tr("error"), tr("Please choose the COM port."), QMessageBox::Ok);
        consoleLog(2, "PORT", "Serial port is Null.");
        return;
    }

    const bool opened = m_serialManager->OpenPort(name);
    // The channel reads the new port object from now on; a port that failed to open may still
    // be reopened when its device arrives.
    m_channel.setPort(m_serialManager->GetPort());
    if (opened) {
        SetOpenStatus(true);
        consoleLog(1, "PORT", "Serial port open success.");
    } else {
        SetOpenStatus(false);
        consoleLog(3, "PORT", "Serial port open failed.");
        // Where the user can do something about it, the message list says what.
        const QString advice = PortOpenFailure::advice(m_serialManager->openFailure(), name);
        if (!advice.isEmpty())
            printMessage(Warning, advice);
    }
}

void ZodavAzuvidEvudiduvo::SetOpenStatus(bool bIsOpen)
{
    if (bIsOpen) {
        ui.label_connect_status->setPixmap(QPixmap(QStringLiteral(":/Resources/connect.png")));
        ui.SerialCtrol_pushButton->setText(tr("&Close"));
        QSerialPort *port = m_serialManager->GetPort();
        const qint32 baud = port != nullptr ? port->baudRate() : 0;
        setStatusText(tr("Port opened,baudrate:%1").arg(baud), StatusOk);
    } else {
        ui.label_connect_status->setPixmap(QPixmap(QStringLiteral(":/Resources/disconnect.png")));
        ui.SerialCtrol_pushButton->setText(tr("&Open"));
        setStatusText(tr("Port closed!"), StatusError);
    }
    ui.Serial_ComboBox->setEnabled(!bIsOpen);
}

void ZodavAzuvidEvudiduvo::onPortLost()
{
    // The device went away under the open port: the same event as its removal. The port
    // stays remembered and the window keeps showing it open; its return reopens it.
    consoleLog(3, "PORT", "Serial port lost: %s", qPrintable(m_serialManager->portName()));
}
