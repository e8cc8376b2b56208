/*
 * Runs a flashing station in the terminal. setupOf() turns UpgradeOptions into a StationSetup, and
 * run() prepares the FlashStation, connects its signals to a StationProgress display and a local
 * event loop, starts it and blocks until it finishes. Afterwards run() prints the summary table
 * and writes the report. The handlers print one result line per record (plain or JSON) and keep
 * each port's status row current. In hands-free mode the lines also name CPU identifiers and each
 * row keeps a running tally. A termination signal stops the lines, and the caught signal decides
 * the exit code.
 */
#include "Station.h"

#include <algorithm>

#include <QJsonDocument>

#include "Console.h"
#include "PortSession.h"
#include "StationProgress.h"
#include "Terminal.h"
#include "process/ExitCode.h"
#include "process/SignalWatcher.h"
#include "protocol/ReplyText.h"

namespace {

// The controller a result line names: its ID, and hands-free its CPU identifier too (the ID alone
// does not tell one controller of a box from the next), with the flash it was when it was not
// the first.
QString deviceText(const FlashRecord &record, bool handsFree)
{
    const QString device = ReplyText::upgradeDevice(record.id);
    if (!handsFree)
        return device;
    // An attempt of 2 adds " (flash 2)"; a first flash adds nothing.
    const QString attempt =
        record.attempt > 1 ? QStringLiteral(" (flash %1)").arg(record.attempt) : QString();
    return QStringLiteral("%1 CPU %2%3").arg(device, FlashRecord::cpuIdText(record.cpuId), attempt);
}

QString resultLine(const FlashRecord &record, bool handsFree)
{
    // Seconds print with two decimals and the rate with none, so 12.5 s appears as "12.50 s".
    const QString figures = QStringLiteral("%1 bytes in %2 s (%3 bytes/s)")
                                .arg(record.bytes)
                                .arg(record.seconds, 0, 'f', 2)
                                .arg(record.bytesPerSecond(), 0, 'f', 0);
    const QString device = deviceText(record, handsFree);
    // Ok, Current and Interrupted each have their own wording, and a Current line carries no
    // figures. The remaining results fall through below.
    switch (record.result) {
    case FlashRecord::Result::Ok:
        return QStringLiteral("%1 upgrade ok, %2").arg(device, figures);
    case FlashRecord::Result::Current:
        return QStringLiteral("%1 %2").arg(device, record.reason);
    case FlashRecord::Result::Interrupted:
        return QStringLiteral("%1 upgrade interrupted: %2, %3").arg(device, record.reason, figures);
    default:
        break;
    }
    if (record.result == FlashRecord::Result::NotTried)
        return QStringLiteral("%1 %2").arg(device, record.reason);
    // Outside hands-free mode the failure line comes from ReplyText and is keyed on the ID alone.
    // Hands-free uses deviceText(), which adds the CPU identifier.
    const QString failed = handsFree ? QStringLiteral("%1 upgrade failed: %2").arg(device, record.reason)
                                     : ReplyText::upgradeFailedLine(record.id, record.reason);
    return QStringLiteral("%1, %2").arg(failed, figures);
}

// IDs are joined with ", ", for example "1, 2, 3" in ReplyText's form.
QString idsText(const std::vector<uint8_t> &ids)
{
    QStringList texts;
    for (const uint8_t id : ids)
        texts << ReplyText::deviceIdText(id);
    return texts.join(QStringLiteral(", "));
}

} // namespace

Station::Station(const UpgradeOptions &options) : m_options(options), m_station(setupOf(options)) {}

Station::~Station() = default;

StationSetup Station::setupOf(const UpgradeOptions &options)
{
    StationSetup setup;
    setup.ports = options.ports;
    setup.ids = options.ids;
    setup.imagePath = QString::fromStdString(options.file);
    setup.planPath = QString::fromStdString(options.planFile);
    setup.reportPath = QString::fromStdString(options.reportFile);
    setup.line.replyTimeoutMs = options.timeoutMs;
    setup.line.maxResends = options.resends;
    setup.line.versionWaitMs = options.versionWaitMs;
    // Seconds become milliseconds: 30 gives 30000.
    setup.line.portWaitMs = options.portWaitSeconds * 1000;
    // When parseVersion() fails, expectedApp keeps the value StationSetup gives it.
    uint32_t expected = 0;
    if (ReplyText::parseVersion(QString::fromStdString(options.expectApp), expected))
        setup.line.expectedApp = expected;
    setup.line.skipCurrent = options.skipCurrent;
    // Watch settings are filled in only with --watch; otherwise setup.watch is left as
    // constructed.
    if (options.watch) {
        WatchSettings watch;
        watch.periodMs = options.watchEveryMs;
        watch.retries = options.watchRetries;
        watch.results = options.watchCount;
        setup.watch = watch;
    }
    return setup;
}

int Station::run()
{
    // A failed prepare() ends the run before any progress display exists, with the exit code the
    // station chose.
    if (!m_station.prepare()) {
        Console::error(m_station.problem());
        return m_station.problemExitCode();
    }
    const QStringList &ports = m_station.ports();
    // The display must exist before connectStation(), because every handler writes to m_progress.
    m_progress =
        std::make_unique<StationProgress>(Terminal::errorTakesEscapes(), ports, Terminal::errorColumns());
    // The connections are made before start(), so no signal emitted while the station starts is
    // missed.
    connectStation();

    // A signal from here on stops the lines; one that came already keeps their ports closed.
    if (const SignalWatcher *watcher = SignalWatcher::current()) {
        const auto stopLines = [this](int signalNumber) {
            m_station.stop(QStringLiteral("stopped by %1").arg(SignalWatcher::signalName(signalNumber)));
        };
        // With m_loop as the context object, the connection lives only as long as the loop.
        QObject::connect(watcher, &SignalWatcher::terminationRequested, &m_loop, stopLines);
        // A signal caught before the connection existed stops the lines at once, so they never
        // open their ports.
        if (watcher->caughtSignal() != 0)
            stopLines(watcher->caughtSignal());
    }
    for (int row = 0; row < ports.size(); ++row)
        m_progress->setStatus(row, m_station.isHandsFree() ? watchingText(row)
                                                           : QStringLiteral("asking for versions"));
    m_station.start();
    // start() may finish without waiting. In that case finished has already called quit(), which
    // has no effect before exec(), so exec() would block; the check skips it.
    if (!m_station.isFinished())
        m_loop.exec();
    // The progress display is closed before the final output, so the table does not mix with its
    // rows.
    m_progress->finish();

    reportLinesOutOfFiles();
    const std::vector<FlashRecord> records = m_station.recordsInPlanOrder();
    printTable(records);
    // A signal decides the exit code, in the report too.
    const SignalWatcher *watcher = SignalWatcher::current();
    const int signalNumber = watcher != nullptr ? watcher->caughtSignal() : 0;
    // The caught signal number, or 0, goes into the exit code, and that code is written into the
    // report.
    const int code = m_station.exitCode(signalNumber);
    QString problem;
    const bool reportWritten = m_station.writeReport(records, code, &problem);
    if (!reportWritten)
        Console::error(problem);
    // A report that could not be written turns success into kFileError but leaves any other
    // failure code as it is.
    return code == ExitCode::kSuccess && !reportWritten ? ExitCode::kFileError : code;
}

// Every connection uses m_loop as its context, so the handlers run on the loop's thread and stop
// with it.
void Station::connectStation()
{
    const QStringList &ports = m_station.ports();
    QObject::connect(&m_station, &FlashStation::upgradeStarted, &m_loop,
                     [this](int row, int index) { onUpgradeStarted(row, index); });
    QObject::connect(&m_station, &FlashStation::progress, &m_loop,
                     [this](int row, quint64 bytes) { m_progress->update(row, bytes); });
    QObject::connect(&m_station, &FlashStation::recordFinished, &m_loop,
                     [this](int row, int index) { onRecordFinished(row, index); });
    // Hands-free, a line that ends by itself has failed; a port that would not open is told below.
    QObject::connect(&m_station, &FlashStation::lineFailed, &m_loop, [this](int row) {
        const StationLine &line = m_station.line(row);
        // Lines whose port would not open are reported with a hint in onLineFinished(), so this
        // prints only for lines that did open.
        if (line.openFailure() == PortOpenFailure::None)
            m_progress->printError(QStringLiteral("zoviz-cli: ") + line.endProblem());
    });
    QObject::connect(&m_station, &FlashStation::lineFinished, &m_loop,
                     [this](int row) { onLineFinished(row); });
    QObject::connect(&m_station, &FlashStation::finished, &m_loop, &QEventLoop::quit);
    QObject::connect(&m_station, &FlashStation::reportBehind, &m_loop, [this](const QString &problem) {
        m_progress->printError(QStringLiteral("zoviz-cli: the report is behind: %1").arg(problem));
    });
    QObject::connect(&m_station, &FlashStation::portLost, &m_loop,
                     [this](int row, int waitMs) { onPortLost(row, waitMs); });
    // ports is captured by value, so each lambda keeps its own list of names.
    QObject::connect(&m_station, &FlashStation::portReturned, &m_loop, [this, ports](int row) {
        m_progress->printError(QStringLiteral("%1: the port is back").arg(ports.at(row)));
        m_progress->setStatus(row, QStringLiteral("the port is back"));
    });
    QObject::connect(&m_station, &FlashStation::upgradeRestarted, &m_loop, [this, ports](int row, int index) {
        const FlashRecord &restarted = m_station.record(row, index);
        m_progress->printError(QStringLiteral("%1: %2 starts over from chunk 0")
                                   .arg(ports.at(row), ReplyText::upgradeDevice(restarted.id)));
        m_progress->begin(row, restarted.id, restarted.imageSize);
    });
}

void Station::onPortLost(int row, int waitMs)
{
    const QString port = m_station.ports().at(row);
    const QString reason = m_station.line(row).lossReason();
    const QString lost = QStringLiteral("%1: the port was lost%2")
                             .arg(port, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
    // A waitMs of 0 means the line will not wait for the port, so only the loss is printed.
    if (waitMs == 0) {
        m_progress->printError(lost);
        return;
    }
    // Integer division turns milliseconds into whole seconds: 30000 gives 30, and 1500 gives 1.
    m_progress->printError(
        QStringLiteral("%1; waiting up to %2 s for it to come back").arg(lost).arg(waitMs / 1000));
    m_progress->setStatus(row, QStringLiteral("waiting for the port (up to %1 s)").arg(waitMs / 1000));
}

void Station::onUpgradeStarted(int row, int index)
{
    const FlashRecord &started = m_station.record(row, index);
    // In JSON mode only finished records are printed, so no start line is written.
    if (!m_options.json)
        m_progress->print(
            m_progress->withPort(row, ReplyText::upgradeStartLine(started.id, started.imageSize)));
    m_progress->begin(row, started.id, started.imageSize);
}

void Station::onRecordFinished(int row, int index)
{
    const FlashRecord &done = m_station.record(row, index);
    const bool handsFree = m_station.isHandsFree();
    // Each record is one compact JSON object on its own line.
    if (m_options.json)
        m_progress->print(QString::fromUtf8(QJsonDocument(done.toJson()).toJson(QJsonDocument::Compact)));
    else
        m_progress->print(m_progress->withPort(row, resultLine(done, handsFree)));
    if (handsFree) {
        onResult(row, done);
        return;
    }
    // index counts from 0, so the second record of five reads "2 of 5 done".
    m_progress->setStatus(row,
                          QStringLiteral("%1 %2, %3 of %4 done")
                              .arg(ReplyText::upgradeDevice(done.id), FlashRecord::resultText(done.result))
                              .arg(index + 1)
                              .arg(m_station.line(row).records().size()));
}

// Hands-free: the result is out (the bell rings with it), and the line's row tells what it has
// done so far while it waits for the next controller.
void Station::onResult(int row, const FlashRecord &done)
{
    // The bell rings only for a controller that was actually tried.
    if (m_options.bell && done.result != FlashRecord::Result::NotTried)
        m_progress->ring();
    // The counts cover every record the line holds so far, not just this one.
    const StationReport::Counts counts = StationReport::counts(m_station.line(row).records());
    m_progress->setStatus(row, QStringLiteral("%1 ok, %2 current, %3 failed; %4")
                                   .arg(counts.ok)
                                   .arg(counts.current)
                                   .arg(counts.failed)
                                   .arg(watchingText(row)));
}

QString Station::watchingText(int row) const
{
    return QStringLiteral("waiting for controllers %1").arg(idsText(m_station.ids(row)));
}

void Station::onLineFinished(int row)
{
    const StationLine &line = m_station.line(row);
    const std::vector<FlashRecord> &done = line.records();
    // Counts the records whose ok() is true for the "done: N of M ok" status.
    const auto ok = std::count_if(done.begin(), done.end(), [](const FlashRecord &r) { return r.ok(); });
    m_progress->setStatus(row, QStringLiteral("done: %1 of %2 ok").arg(ok).arg(done.size()));
    // Out of file descriptors, every further line fails alike: one summary at the end says it.
    if (line.openFailure() != PortOpenFailure::None && line.openFailure() != PortOpenFailure::OutOfFiles) {
        // The open problem is printed first, then the hint from openHint() when there is one.
        m_progress->printError(QStringLiteral("zoviz-cli: ") + line.openProblem());
        const QString hint = PortSession::openHint(line.openFailure(), line.port());
        if (!hint.isEmpty())
            m_progress->printError(hint);
    }
}

void Station::reportLinesOutOfFiles() const
{
    // Zero means no line ran out of descriptors, so nothing is printed.
    const int outOfFiles = m_station.linesOutOfFiles();
    if (outOfFiles == 0)
        return;
    const int lines = static_cast<int>(m_station.ports().size());
    // For example, 10 lines with 3 out of descriptors print "7 of 10 lines could open their
    // ports".
    Console::error(
        QStringLiteral("out of file descriptors: %1 of %2 lines could open their ports (ulimit -n is "
                       "%3); raise the limit or flash fewer lines at once")
            .arg(lines - outOfFiles)
            .arg(lines)
            .arg(PortOpenFailure::openFileLimit()));
}

void Station::printTable(const std::vector<FlashRecord> &records) const
{
    // With --json every record has been printed as it finished.
    if (m_options.json)
        return;
    // An empty record list gets an explicit note rather than an empty table.
    if (records.empty())
        Console::out(QStringLiteral("no controller was seen"));
    else
        Console::out(StationReport::table(records, m_station.isHandsFree()).chopped(1));
}
