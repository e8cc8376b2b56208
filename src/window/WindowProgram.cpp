#include "window/WindowProgram.h"

#include <QApplication>

WindowProgram::WindowProgram(bool debugMode)
    : m_signals(SignalWatcher::SecondSignal::EndsProgram), m_window(nullptr, Qt::WindowFlags(), debugMode)
{
    m_window.setWindowTitle(QStringLiteral("ZovizOdazododezor"));
    QObject::connect(&m_signals, &SignalWatcher::terminationRequested, &m_window,
                     [] { QCoreApplication::quit(); });
    // Emitted as the event loop ends, and on Windows at the session's end, after which the system
    // ends the process: the port and the settings are seen to before that.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &m_window, &ZodavAzuvidEvudiduvo::finish);
}

int WindowProgram::exec()
{
    m_window.show();
    return QApplication::exec();
}
