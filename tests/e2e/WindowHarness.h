#pragma once

#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include "link/PortScanner.h"
#include "link/SerialManager.h"
#include "support/FakePortEnumerator.h"
#include "support/LogCapture.h"
#include "support/ScopedVariable.h"
#include "support/SimFixture.h"
#include "window/ZodavAzuvidEvudiduvo.h"

// The texts of a combo box's entries, in order.
inline QStringList listEntries(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// The real window, offscreen, with simulated controllers on a real pseudo-terminal in its port
// list; the simulator's link path is the port. The port enumerator is the test double (udev's
// hot-plug events are the one thing faked), or the system's own, which finds the link as an
// extra port (ZOVIZ_EXTRA_PORTS) with its periodic scan.
class WindowHarness
{
public:
    using Window = ZodavAzuvidEvudiduvo;
    enum class Ports
    {
        Fake,   // the test double, in `enumerator`
        System, // the window's own enumerator
    };
    // How the simulator's line is reached: its pseudo-terminal's link, or its TCP port, as through
    // a serial device server ("tcp://127.0.0.1:PORT").
    enum class Way
    {
        PseudoTerminal,
        Tcp,
    };

    explicit WindowHarness(const std::vector<uint8_t> &devices = {1}, bool debug = true,
                           Ports ports = Ports::Fake, Way way = Way::PseudoTerminal)
    {
        qputenv("ZOVIZ_CONFIG_DIR", m_config.path().toLocal8Bit());
        started = way == Way::Tcp ? sim.startTcp(devices) : sim.start(devices);
        const QString name = way == Way::Tcp ? sim.tcpAddress() : sim.path();
        port = PortInfo{name, name};
        if (ports == Ports::Fake)
            enumerator = new FakePortEnumerator({port});
        else
            m_extraPorts = std::make_unique<ScopedVariable>(PortScanner::kExtraPortsVariable,
                                                            port.portName.toLocal8Bit());
        window = std::make_unique<Window>(nullptr, Qt::WindowFlags(), debug, enumerator);
        window->show();
    }
    ~WindowHarness()
    {
        window.reset();
        SerialManager::DestroyInstance();
    }

    Ui::ZodavAzuvidEvudiduvoClass &ui() { return window->form(); }
    SerialManager *manager() { return SerialManager::GetInstance(); }
    QSerialPort *serialPort() { return manager()->serialPort(); }

    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Chooses the simulator's entry and presses Open; a network line is given the time it takes
    // to connect.
    bool open()
    {
        const int index = ui().Serial_ComboBox->findText(port.friendlyName);
        if (index < 0)
            return false;
        ui().Serial_ComboBox->setCurrentIndex(index);
        click(ui().SerialCtrol_pushButton);
        SimFixture::waitUntil([this] { return !manager()->isOpening(); });
        return manager()->isOpen();
    }

    QStringList lines() const
    {
        QStringList texts;
        QListWidget *list = window->form().Print_TextBrowser;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text().mid(11); // without "[hh:mm:ss] "
        return texts;
    }
    QString lastLine() const { return lines().value(lines().size() - 1); }
    QColor lastColour() const
    {
        QListWidget *list = window->form().Print_TextBrowser;
        return list->item(list->count() - 1)->foreground().color();
    }
    bool waitForLine(const QString &text, int timeoutMs = SimFixture::kDefaultTimeoutMs)
    {
        return SimFixture::waitUntil([&] { return lines().contains(text); }, timeoutMs);
    }

    SimFixture sim;
    bool started = false;
    PortInfo port;
    FakePortEnumerator *enumerator = nullptr;
    std::unique_ptr<Window> window;

private:
    QTemporaryDir m_config;
    std::unique_ptr<ScopedVariable> m_extraPorts;
};

// Presses OK on the message box that the next action opens, and keeps its text.
class MessageBoxCloser : public QObject
{
public:
    MessageBoxCloser()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
            m_timer.stop();
        });
        m_timer.start();
    }
    QString title;
    QString text;

private:
    QTimer m_timer;
};
