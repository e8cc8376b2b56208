#pragma once

#include <QString>

#include <pty.h>
#include <unistd.h>

// A real pseudo-terminal: a port opens its slave side like any serial port, and the test holds
// the master side.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        char name[256] = {};
        int slave = -1;
        if (openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            m_path = QString::fromLocal8Bit(name);
            // Only the port under test keeps the slave open.
            close(slave);
        }
    }
    ~PseudoTerminal() { closeMaster(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    QString path() const { return m_path; }
    int master() const { return m_master; }
    void closeMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_path;
};
