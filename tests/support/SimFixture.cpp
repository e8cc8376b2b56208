/*
 * Runs the device simulator for tests in one of two ways. It can run in this process as a
 * DeviceSimulator, reached over a pseudo-terminal or TCP. Or it can run as the separate zoviz-sim
 * program under QProcess. The in-process start methods first build the simulator, either by adding
 * devices by id or by parsing a command line as the program does. open() then attaches a log sink
 * that keeps every line and only after that starts serving. Errors are left in m_error for the
 * test to report. The separate program prints its path as the first line of its output, and its
 * error output is collected as it arrives.
 */
#include "support/SimFixture.h"

#include "sim/SimCommandLine.h"
#include "support/WaitUntil.h"

#include <QDir>

#include <cstdio>

SimFixture::SimFixture()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

SimFixture::~SimFixture()
{
    // The program is asked to stop, given 5 s, then killed and waited for again.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The simulator is destroyed here, after the program has stopped.
    m_simulator.reset();
}

namespace {

// A serial line of this system's own: a pseudo-terminal where there are pseudo-terminals; on
// Windows, which has none, the line is served over TCP, which the core opens as it opens a port.
#ifdef Q_OS_WIN
constexpr bool kPseudoTerminals = false;
#else
constexpr bool kPseudoTerminals = true;
#endif

} // namespace

bool SimFixture::start(const std::vector<uint8_t> &deviceIds)
{
    // Pseudo-terminals are used where the system has them, TCP otherwise.
    return addDevices(deviceIds) && open(kPseudoTerminals ? Way::PseudoTerminal : Way::Tcp);
}

bool SimFixture::startWithArguments(const QStringList &arguments)
{
    return setUp(arguments) && open(kPseudoTerminals ? Way::PseudoTerminal : Way::Tcp);
}

bool SimFixture::startTcp(const std::vector<uint8_t> &deviceIds)
{
    return addDevices(deviceIds) && open(Way::Tcp);
}

bool SimFixture::startTcpWithArguments(const QStringList &arguments)
{
    return setUp(arguments) && open(Way::Tcp);
}

QString SimFixture::tcpAddress() const
{
    return m_simulator ? m_simulator->tcpAddress() : QString();
}

bool SimFixture::addDevices(const std::vector<uint8_t> &deviceIds)
{
    // Each call makes a new simulator, replacing any earlier one. The first id that cannot be
    // added stops the call and is named in the error.
    m_simulator = std::make_unique<DeviceSimulator>();
    for (const uint8_t id : deviceIds) {
        if (!m_simulator->addDevice(id)) {
            m_error = QStringLiteral("device %1 cannot be added").arg(id);
            return false;
        }
    }
    return true;
}

bool SimFixture::setUp(const QStringList &arguments)
{
    // The program name fills argv[0] as a real command line would. texts outlives argv, whose
    // pointers point into it.
    std::vector<QByteArray> texts = {QByteArrayLiteral("zoviz-sim")};
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<const char *> argv;
    for (const QByteArray &text : texts)
        argv.push_back(text.constData());
    SimOptions options;
    const SimCommandLine::Result parsed =
        SimCommandLine::parse(static_cast<int>(argv.size()), argv.data(), options);
    if (!parsed.run) {
        // When parsing does not lead to a run, its error and any printed output both go into
        // m_error.
        m_error = QString::fromStdString(parsed.error + parsed.output);
        return false;
    }
    m_simulator = std::make_unique<DeviceSimulator>();
    return SimCommandLine::apply(options, *m_simulator, &m_error);
}

bool SimFixture::open(Way way)
{
    // The temporary folder is required even for TCP, where no link is placed in it.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return false;
    }
    // ZOVIZ_SIM_VERBOSE echoes the simulator's log, for a failing test.
    const bool echo = qEnvironmentVariableIsSet("ZOVIZ_SIM_VERBOSE");
    // The sink is set before serving starts so that the simulator's first lines are kept too.
    m_simulator->setLogSink([this, echo](const QString &line) {
        m_log.append(line);
        if (echo)
            std::fprintf(stderr, "sim: %s\n", line.toLocal8Bit().constData());
    });
    if (way == Way::Tcp) {
        if (!m_simulator->serveTcp(0)) {
            m_error = m_simulator->errorString();
            return false;
        }
        return true;
    }
    // The simulator's link to its pseudo-terminal is placed in the fixture's own temporary folder
    // as "line".
    m_simulator->setLinkPath(m_dir.filePath(QStringLiteral("line")));
    if (!m_simulator->openPseudoTerminal()) {
        m_error = m_simulator->errorString();
        return false;
    }
    return true;
}

SimDevice &SimFixture::device(uint8_t id)
{
    SimDevice *found = m_simulator ? m_simulator->device(id) : nullptr;
    // qFatal ends the whole test program rather than returning a null device.
    if (!found)
        qFatal("SimFixture: device %d is not on the line", id);
    return *found;
}

QString SimFixture::path() const
{
    if (!m_simulator)
        return QString();
    // Tests open the link path when one is set, or the TCP address when the simulator serves over
    // TCP.
    return m_simulator->linkPath().isEmpty() ? m_simulator->tcpAddress() : m_simulator->linkPath();
}

QString SimFixture::slavePath() const
{
    return m_simulator ? m_simulator->path() : QString();
}

bool SimFixture::logContains(const QString &text) const
{
    for (const QString &line : m_log) {
        if (line.contains(text))
            return true;
    }
    return false;
}

QString SimFixture::tempPath(const QString &name) const
{
    return m_dir.filePath(name);
}

bool SimFixture::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    // The global waitUntil from support/WaitUntil.h.
    return ::waitUntil(condition, timeoutMs);
}

QString SimFixture::programPath()
{
    // ZOVIZ_SIM_PATH is a build-time definition naming the zoviz-sim program.
    return QStringLiteral(ZOVIZ_SIM_PATH);
}

bool SimFixture::startProcess(const QStringList &arguments, int timeoutMs)
{
    // Error output is collected as it arrives, so processLog() can report it even after the
    // program has ended.
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_processStderr.append(m_process.readAllStandardError()); });
    m_process.start(programPath(), arguments);
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("zoviz-sim did not start: %1").arg(m_process.errorString());
        return false;
    }
    // Waits for either a full output line or the program's end; the next check tells the two
    // apart.
    const bool gotLine = waitUntil(
        [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!gotLine || !m_process.canReadLine()) {
        m_error = QStringLiteral("zoviz-sim printed no path: %1").arg(processLog());
        return false;
    }
    // The first output line, trimmed, is the path the program serves; an empty line counts as
    // failure.
    m_processPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return !m_processPath.isEmpty();
}

QString SimFixture::processLog()
{
    // Error output not yet delivered through the signal is read before it is reported.
    m_processStderr.append(m_process.readAllStandardError());
    return QString::fromLocal8Bit(m_processStderr);
}

bool SimFixture::stopProcess(int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    // Unlike the destructor, this only asks the program to end and never kills it; false means it
    // still ran when the time ran out.
    return waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
}
