#pragma once

#include <QString>

// The simulator's end of the serial line: the master side of a fresh pseudo-terminal, or an
// existing serial device (a real adapter, or one end of a pair made by another tool).
//
// Both ends are put in raw mode, so no byte is translated, echoed or swallowed. For a
// pseudo-terminal it also holds the slave side open itself: with no slave open, reads on the
// master fail with EIO and polling reports a hang-up without end, while the window and the
// tests open and close the slave again and again.
//
// The pseudo-terminal is the simulator's one platform-bound part: POSIX posix_openpt (Linux,
// macOS, the BSDs). The build looks for it (ZOVIZ_HAVE_PSEUDO_TERMINALS); on a system without
// it the simulator still builds, and openPseudoTerminal() fails with a message that says so
// and names --port, an existing serial device, as the way out.
class SimLine
{
public:
    SimLine() = default;
    ~SimLine();
    SimLine(const SimLine &) = delete;
    SimLine &operator=(const SimLine &) = delete;

    // Whether path is written as the slave of a pseudo-terminal is, whether or not it exists now:
    // what a simulator's line looks like to a link that leads to it.
    static bool isPseudoTerminalName(const QString &path);

    bool openPseudoTerminal();
    // baud sets the device's line speed (a real adapter needs one); 0 leaves 19200.
    bool openDevice(const QString &path, int baud);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    bool isPseudoTerminal() const { return m_slaveFd >= 0; }
    // The non-blocking descriptor the simulator reads and writes.
    int fd() const { return m_fd; }
    // What a client opens: the slave's path, or the device path.
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }

private:
    bool fail(const QString &what);

    int m_fd = -1;
    int m_slaveFd = -1;
    QString m_path;
    QString m_error;
};
