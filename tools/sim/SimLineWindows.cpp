#include "sim/SimLine.h"

// Windows has no pseudo-terminals, and the simulator does not drive its serial ports: there the
// line is served over TCP (--tcp), which the programs open as tcp://127.0.0.1:PORT.

SimLine::~SimLine()
{
    close();
}

bool SimLine::isPseudoTerminalName(const QString & /*path*/)
{
    return false;
}

bool SimLine::openPseudoTerminal()
{
    m_error = QStringLiteral("this system has no pseudo-terminals; serve the line with --tcp PORT");
    return false;
}

bool SimLine::openDevice(const QString &path, int /*baud*/)
{
    m_error = QStringLiteral("cannot serve %1: on Windows the simulator serves its line with --tcp PORT only")
                  .arg(path);
    return false;
}

void SimLine::close()
{
    m_fd = -1;
    m_slaveFd = -1;
    m_path.clear();
}

bool SimLine::fail(const QString &what)
{
    m_error = what;
    close();
    return false;
}
