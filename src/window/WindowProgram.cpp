#include "window/WindowProgram.h"

#include <QApplication>

WindowProgram::WindowProgram(bool debugMode, Kind kind, PortEnumerator *enumerator)
    : m_signals(SignalWatcher::SecondSignal::EndsProgram)
{
    if (kind == Kind::Station) {
        m_station = std::make_unique<StationWindow>(enumerator);
        // The run ends first: quitting closes the window, which would otherwise ask.
        QObject::connect(&m_signals, &SignalWatcher::terminationRequested, m_station.get(), [this] {
            m_station->finish(quitReason());
            QCoreApplication::quit();
        });
        // The session's end (a logout on Windows) asks the program to save its work first.
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, m_station.get(),
                         [this] { m_station->finish(QStringLiteral("stopped as the session ended")); });
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_station.get(),
                         [this] { m_station->finish(quitReason()); });
        return;
    }
    m_window = std::make_unique<ZodavAzuvidEvudiduvo>(nullptr, Qt::WindowFlags(), debugMode, enumerator);
    m_window->setWindowTitle(QStringLiteral("ZovizOdazododezor"));
    QObject::connect(&m_signals, &SignalWatcher::terminationRequested, m_window.get(),
                     [] { QCoreApplication::quit(); });
    // Emitted as the event loop ends, and on Windows at the session's end, after which the system
    // ends the process: the port and the settings are seen to before that.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_window.get(), &ZodavAzuvidEvudiduvo::finish);
}

int WindowProgram::exec()
{
    if (m_station)
        m_station->show();
    else
        m_window->show();
    return QApplication::exec();
}

QString WindowProgram::quitReason() const
{
    const int signalNumber = m_signals.caughtSignal();
    return signalNumber != 0 ? QStringLiteral("stopped by %1").arg(SignalWatcher::signalName(signalNumber))
                             : QStringLiteral("stopped as the program quit");
}
