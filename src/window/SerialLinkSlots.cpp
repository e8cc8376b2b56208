#include "window/ZodavAzuvidEvudiduvo.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QPixmap>

#include <algorithm>

#include "log/ConsoleLog.h"
#include "link/PortOpenFailure.h"
#include "link/PortReturnWatch.h"
#include "link/SerialManager.h"
#include "window/PortHolderText.h"

// The Open/Close button and the window's display of the link.
//
// A serial port opens at once. A network line ("tcp://HOST:PORT") connects in the background
// for a few seconds at most: meanwhile the window shows that it connects, stays usable, and the
// button closes (gives up on) the line; the outcome comes with SerialManager::openFinished.

void ZodavAzuvidEvudiduvo::On_SerialOpenAndClose()
{
    if (m_serialManager->HasPortName()) {
        // Closed on purpose: not a loss to wait out. An upgrade cannot go on without its port.
        m_returnWatch->stop();
        m_openingByButton = false;
        m_channel.setPort(nullptr);
        m_upgrade.abort(tr("the port was closed"));
        m_serialManager->ClosePort();
        dropAwayPortEntry();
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
    // The channel reads the new line from now on; a port that failed to open may still be
    // reopened when its device arrives.
    m_channel.setPort(m_serialManager->GetPort());
    if (m_serialManager->isOpening()) {
        m_openingByButton = true;
        showConnecting(name);
        return;
    }
    showOpenOutcome(opened);
}

void ZodavAzuvidEvudiduvo::onOpenFinished(bool opened)
{
    // The outcomes of the button's own open; the return watch hears those of its tries itself.
    if (!m_openingByButton)
        return;
    m_openingByButton = false;
    showOpenOutcome(opened);
}

void ZodavAzuvidEvudiduvo::showOpenOutcome(bool opened)
{
    const QString name = m_serialManager->portName();
    if (opened) {
        SetOpenStatus(true);
        consoleLog(1, "PORT", "Serial port open success.");
        return;
    }
    SetOpenStatus(false);
    consoleLog(3, "PORT", "Serial port open failed.");
    const bool listed = m_serialManager->line() == nullptr || m_serialManager->line()->isListed();
    // Another front door's port says whose it is: nothing else on the screen tells.
    if (const std::optional<PortClaim::Holder> holder = m_serialManager->claimHolder())
        printMessage(Failure, tr("无法打开 %1：它正被%2使用").arg(name, PortHolderText::describe(*holder)));
    // A network line always says why: nothing else on the screen tells of a server.
    else if (!listed)
        printMessage(Failure, tr("Cannot open %1: %2").arg(name, m_serialManager->lastError()));
    // Where the user can do something about it, the message list says what.
    const QString advice = PortOpenFailure::advice(m_serialManager->openFailure(), name);
    if (!advice.isEmpty())
        printMessage(Warning, advice);
    // A port held by another front door does not come back by itself, as a device plugged in
    // again does: it is forgotten, so that the next Open tries it anew.
    if (m_serialManager->claimHolder()) {
        m_channel.setPort(nullptr);
        m_serialManager->ClosePort();
    }
}

void ZodavAzuvidEvudiduvo::showConnecting(const QString &name)
{
    ui.label_connect_status->setPixmap(QPixmap(QStringLiteral(":/Resources/disconnect.png")));
    ui.SerialCtrol_pushButton->setText(tr("&Close"));
    showLineStatus(tr("Connecting to %1 ..."), name, StatusPlain);
    ui.Serial_ComboBox->setEnabled(false);
    consoleLog(5, "PORT", "Connecting to %s", qPrintable(name));
}

void ZodavAzuvidEvudiduvo::showLineStatus(const QString &text, const QString &name, TextType type)
{
    // A network line's name may be longer than the status label: it is shortened in the middle,
    // so that both ends of it stay in sight, and the whole text is the label's tooltip.
    const QString whole = text.arg(name);
    const QFontMetrics metrics(ui.Info_Lable->font());
    const int room =
        ui.Info_Lable->width() - metrics.horizontalAdvance(QString(text).remove(QStringLiteral("%1")));
    setStatusText(text.arg(metrics.elidedText(name, Qt::ElideMiddle, std::max(room, 0))), type);
    ui.Info_Lable->setToolTip(whole);
}

void ZodavAzuvidEvudiduvo::SetOpenStatus(bool bIsOpen)
{
    if (bIsOpen) {
        ui.label_connect_status->setPixmap(QPixmap(QStringLiteral(":/Resources/connect.png")));
        ui.SerialCtrol_pushButton->setText(tr("&Close"));
        // A serial port shows the speed the PC set; a network line, whose speed the server
        // sets, shows where it leads.
        if (const QSerialPort *port = m_serialManager->serialPort())
            setStatusText(tr("Port opened,baudrate:%1").arg(port->baudRate()), StatusOk);
        else
            showLineStatus(tr("Port opened,%1"), m_serialManager->portName(), StatusOk);
    } else {
        ui.label_connect_status->setPixmap(QPixmap(QStringLiteral(":/Resources/disconnect.png")));
        ui.SerialCtrol_pushButton->setText(tr("&Open"));
        setStatusText(tr("Port closed!"), StatusError);
        ui.Info_Lable->setToolTip(QString());
    }
    ui.Serial_ComboBox->setEnabled(!bIsOpen);
}

void ZodavAzuvidEvudiduvo::onPortLost()
{
    // The device went away under the open port: the same event as its removal. The port
    // stays remembered and the window keeps showing it open; its return reopens it.
    const QString name = m_serialManager->portName();
    const QString reason = m_serialManager->lossReason();
    consoleLog(3, "PORT", "Serial port lost: %s%s", qPrintable(name),
               reason.isEmpty() ? "" : qPrintable(QStringLiteral(" (%1)").arg(reason)));
    const Line *line = m_serialManager->line();
    if (line == nullptr || line->isListed())
        return;
    // No port list announces a network line's return: the window tries to connect again, for as
    // long as an upgrade waits for its port.
    printMessage(Warning, tr("The connection to %1 was lost (%2); connecting again for up to %3 s")
                              .arg(name, reason)
                              .arg(UpgradeDriver::kDefaultPortReturnTimeoutMs / 1000));
    m_returnWatch->start(UpgradeDriver::kDefaultPortReturnTimeoutMs);
}

void ZodavAzuvidEvudiduvo::onPortReturned()
{
    printMessage(Info, tr("%1 is connected again").arg(m_serialManager->portName()));
    restartUpgrade();
}

void ZodavAzuvidEvudiduvo::onPortGone(const QString &reason)
{
    printMessage(Failure, tr("%1 did not come back within %2 s (%3); press Close, then Open to try again")
                              .arg(m_serialManager->portName())
                              .arg(UpgradeDriver::kDefaultPortReturnTimeoutMs / 1000)
                              .arg(reason));
}
