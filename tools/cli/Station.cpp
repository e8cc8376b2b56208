#include "Station.h"

#include <algorithm>
#include <map>

#include <QJsonDocument>

#include "Console.h"
#include "process/ExitCode.h"
#include "station/FlashLine.h"
#include "process/OpenFileLimit.h"
#include "PortSession.h"
#include "StationProgress.h"
#include "Terminal.h"
#include "files/OutputFile.h"
#include "files/PathText.h"
#include "link/SerialManager.h"
#include "process/SignalWatcher.h"
#include "protocol/ReplyText.h"

namespace {

QString resultLine(const FlashRecord &record)
{
    const QString figures = QStringLiteral("%1 bytes in %2 s (%3 bytes/s)")
                                .arg(record.bytes)
                                .arg(record.seconds, 0, 'f', 2)
                                .arg(record.bytesPerSecond(), 0, 'f', 0);
    const QString device = ReplyText::upgradeDevice(record.id);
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
    return QStringLiteral("%1, %2").arg(ReplyText::upgradeFailedLine(record.id, record.reason), figures);
}

} // namespace

Station::Station(const UpgradeOptions &options) : m_options(options) {}

Station::~Station() = default;

int Station::run()
{
    // A plan, an image or a report path that cannot be used stops the station before any port is
    // touched; a report that would overwrite the plan, an image or a port, before any is read.
    if (!reportSparesInputs(commandLineInputs()) || !readPlan() || !reportSparesInputs(planInputs()) ||
        !loadImages() || !openReport())
        return m_exitCode;
    std::vector<std::vector<FlashRecord>> lineRecords = groupJobsIntoLines();
    QString problem;
    if (!OpenFileLimit::makeRoomForLines(static_cast<int>(lineRecords.size()), &problem)) {
        fail(ExitCode::kPortError, problem);
        return m_exitCode;
    }
    startLines(std::move(lineRecords));
    runUntilEveryLineFinished();
    reportLinesOutOfFiles();
    const std::vector<FlashRecord> records = recordsInPlanOrder();
    printTable(records);
    // A signal decides the exit code, in the report too.
    const SignalWatcher *watcher = SignalWatcher::current();
    const int signalNumber = watcher != nullptr ? watcher->caughtSignal() : 0;
    const int code =
        signalNumber != 0 ? ExitCode::afterSignal(signalNumber) : StationReport::exitCode(records);
    const bool reportWritten = writeReport(records, code);
    return code == ExitCode::kSuccess && !reportWritten ? ExitCode::kFileError : code;
}

// The jobs of the command line (a mistake there is a usage error) or of the plan file.
bool Station::readPlan()
{
    QString problem;
    if (m_options.planFile.empty()) {
        m_jobs = FlashPlan::fromPorts(m_options.ports, m_options.ids, QString::fromStdString(m_options.file));
        if (FlashPlan::check(m_jobs, &problem))
            return true;
        return fail(ExitCode::kUsage, problem);
    }
    const QString path = QString::fromStdString(m_options.planFile);
    if (FlashPlan::read(path, &m_jobs, &problem) && FlashPlan::check(m_jobs, &problem))
        return true;
    return fail(ExitCode::kFileError, PathText::withReason(path, problem));
}

// The files the command line names as inputs: the plan, or the image and the ports.
QStringList Station::commandLineInputs() const
{
    QStringList inputs;
    if (!m_options.planFile.empty())
        inputs << QString::fromStdString(m_options.planFile);
    if (!m_options.file.empty())
        inputs << QString::fromStdString(m_options.file);
    for (const std::string &port : m_options.ports)
        inputs << SerialManager::portLocation(QString::fromStdString(port));
    return inputs;
}

// The images and the ports the plan names.
QStringList Station::planInputs() const
{
    QStringList inputs;
    for (const FlashJob &job : m_jobs)
        inputs << job.imagePath << SerialManager::portLocation(job.port);
    return inputs;
}

bool Station::reportSparesInputs(const QStringList &inputs)
{
    const QString clash = OutputFile::clashError(reportPath(), inputs);
    return clash.isEmpty() || fail(ExitCode::kUsage, clash);
}

bool Station::loadImages()
{
    QString problem;
    if (m_images.load(m_jobs, &problem))
        return true;
    return fail(ExitCode::kFileError, problem);
}

bool Station::openReport()
{
    QString problem;
    if (reportPath().isEmpty() || m_report.open(reportPath(), &problem))
        return true;
    return fail(ExitCode::kFileError, PathText::withReason(reportPath(), problem));
}

// One line per port, in the order the ports first appear (however each is spelt); on each, its
// controllers in plan order.
std::vector<std::vector<FlashRecord>> Station::groupJobsIntoLines()
{
    std::vector<std::vector<FlashRecord>> lineRecords;
    std::map<QString, std::size_t> lineOf;
    for (std::size_t index = 0; index < m_jobs.size(); ++index) {
        const FlashJob &job = m_jobs[index];
        const auto [known, isNew] = lineOf.emplace(FlashPlan::portIdentity(job.port), lineRecords.size());
        if (isNew) {
            m_ports.append(job.port);
            lineRecords.emplace_back();
        }
        const std::size_t line = known->second;
        lineRecords[line].push_back(recordOf(index, m_ports.at(static_cast<int>(line))));
    }
    return lineRecords;
}

FlashRecord Station::recordOf(std::size_t planIndex, const QString &port) const
{
    const FlashJob &job = m_jobs[planIndex];
    FlashRecord record;
    record.planIndex = static_cast<int>(planIndex);
    record.port = port;
    record.id = job.id;
    record.imagePath = job.imagePath;
    record.imageMd5 = m_images.md5(job.imagePath);
    record.imageSize = m_images.size(job.imagePath);
    return record;
}

void Station::startLines(std::vector<std::vector<FlashRecord>> lineRecords)
{
    FlashLine::Settings settings;
    settings.replyTimeoutMs = m_options.timeoutMs;
    settings.maxResends = m_options.resends;
    settings.versionWaitMs = m_options.versionWaitMs;
    settings.portWaitMs = m_options.portWaitSeconds * 1000;
    uint32_t expected = 0;
    if (ReplyText::parseVersion(QString::fromStdString(m_options.expectApp), expected))
        settings.expectedApp = expected;
    settings.skipCurrent = m_options.skipCurrent;
    m_progress =
        std::make_unique<StationProgress>(Terminal::errorTakesEscapes(), m_ports, Terminal::errorColumns());
    for (int row = 0; row < m_ports.size(); ++row) {
        m_lines.push_back(std::make_unique<FlashLine>(
            m_ports.at(row), std::move(lineRecords[static_cast<std::size_t>(row)]), m_images, settings));
        connectLine(row);
    }

    // A signal from here on stops the lines; one that came already keeps their ports closed.
    if (const SignalWatcher *watcher = SignalWatcher::current()) {
        QObject::connect(watcher, &SignalWatcher::terminationRequested, &m_loop,
                         [this](int signalNumber) { stopLines(signalNumber); });
        if (watcher->caughtSignal() != 0)
            stopLines(watcher->caughtSignal());
    }

    m_started = QDateTime::currentDateTimeUtc();
    m_clock.start();
    m_running = static_cast<int>(m_lines.size());
    for (int row = 0; row < m_ports.size(); ++row) {
        m_progress->setStatus(row, QStringLiteral("asking for versions"));
        m_lines[static_cast<std::size_t>(row)]->start();
    }
}

// The line's signals name a record by its index on the line; the row tells which line.
void Station::connectLine(int row)
{
    const FlashLine *line = m_lines[static_cast<std::size_t>(row)].get();
    QObject::connect(line, &FlashLine::upgradeStarted, &m_loop,
                     [this, row](int index) { onUpgradeStarted(row, index); });
    QObject::connect(line, &FlashLine::progress, &m_loop,
                     [this, row](int, quint64 bytes, quint64) { m_progress->update(row, bytes); });
    QObject::connect(line, &FlashLine::recordFinished, &m_loop,
                     [this, row](int index) { onRecordFinished(row, index); });
    QObject::connect(line, &FlashLine::finished, &m_loop, [this, row]() { onLineFinished(row); });
    QObject::connect(line, &FlashLine::portLost, &m_loop,
                     [this, row](int waitMs) { onPortLost(row, waitMs); });
    QObject::connect(line, &FlashLine::portReturned, &m_loop, [this, row]() {
        m_progress->printError(QStringLiteral("%1: the port is back").arg(m_ports.at(row)));
        m_progress->setStatus(row, QStringLiteral("the port is back"));
    });
    QObject::connect(line, &FlashLine::upgradeRestarted, &m_loop, [this, row](int index) {
        const FlashRecord &restarted = record(row, index);
        m_progress->printError(QStringLiteral("%1: %2 starts over from chunk 0")
                                   .arg(m_ports.at(row), ReplyText::upgradeDevice(restarted.id)));
        m_progress->begin(row, restarted.id, restarted.imageSize);
    });
}

void Station::onPortLost(int row, int waitMs)
{
    const QString port = m_ports.at(row);
    const QString reason = m_lines[static_cast<std::size_t>(row)]->lossReason();
    const QString lost = QStringLiteral("%1: the port was lost%2")
                             .arg(port, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
    if (waitMs == 0) {
        m_progress->printError(lost);
        return;
    }
    m_progress->printError(
        QStringLiteral("%1; waiting up to %2 s for it to come back").arg(lost).arg(waitMs / 1000));
    m_progress->setStatus(row, QStringLiteral("waiting for the port (up to %1 s)").arg(waitMs / 1000));
}

void Station::runUntilEveryLineFinished()
{
    m_loop.exec();
    m_progress->finish();
}

void Station::stopLines(int signalNumber)
{
    const QString reason = QStringLiteral("stopped by %1").arg(SignalWatcher::signalName(signalNumber));
    for (const auto &line : m_lines)
        line->stop(reason);
}

void Station::onUpgradeStarted(int row, int index)
{
    const FlashRecord &started = record(row, index);
    if (!m_options.json)
        m_progress->print(
            m_progress->withPort(row, ReplyText::upgradeStartLine(started.id, started.imageSize)));
    m_progress->begin(row, started.id, started.imageSize);
}

void Station::onRecordFinished(int row, int index)
{
    const FlashRecord &done = record(row, index);
    if (m_options.json)
        m_progress->print(QString::fromUtf8(QJsonDocument(done.toJson()).toJson(QJsonDocument::Compact)));
    else
        m_progress->print(m_progress->withPort(row, resultLine(done)));
    m_progress->setStatus(row,
                          QStringLiteral("%1 %2, %3 of %4 done")
                              .arg(ReplyText::upgradeDevice(done.id), FlashRecord::resultText(done.result))
                              .arg(index + 1)
                              .arg(m_lines[static_cast<std::size_t>(row)]->records().size()));
}

void Station::onLineFinished(int row)
{
    const FlashLine &line = *m_lines[static_cast<std::size_t>(row)];
    const std::vector<FlashRecord> &done = line.records();
    const auto ok = std::count_if(done.begin(), done.end(), [](const FlashRecord &r) { return r.ok(); });
    m_progress->setStatus(row, QStringLiteral("done: %1 of %2 ok").arg(ok).arg(done.size()));
    // Out of file descriptors, every further line fails alike: one summary at the end says it.
    if (line.openFailure() == PortOpenFailure::OutOfFiles) {
        ++m_linesOutOfFiles;
    } else if (line.openFailure() != PortOpenFailure::None) {
        m_progress->printError(QStringLiteral("zoviz-cli: ") + done.front().reason);
        const QString hint = PortSession::openHint(line.openFailure(), line.port());
        if (!hint.isEmpty())
            m_progress->printError(hint);
    }
    if (--m_running == 0)
        m_loop.quit();
}

void Station::reportLinesOutOfFiles() const
{
    if (m_linesOutOfFiles == 0)
        return;
    const int lines = static_cast<int>(m_lines.size());
    Console::error(
        QStringLiteral("out of file descriptors: %1 of %2 lines could open their ports (ulimit -n is "
                       "%3); raise the limit or flash fewer lines at once")
            .arg(lines - m_linesOutOfFiles)
            .arg(lines)
            .arg(PortOpenFailure::openFileLimit()));
}

std::vector<FlashRecord> Station::recordsInPlanOrder() const
{
    std::vector<FlashRecord> records;
    for (const auto &line : m_lines)
        records.insert(records.end(), line->records().begin(), line->records().end());
    std::sort(records.begin(), records.end(),
              [](const FlashRecord &a, const FlashRecord &b) { return a.planIndex < b.planIndex; });
    return records;
}

void Station::printTable(const std::vector<FlashRecord> &records) const
{
    // With --json every record has been printed as it finished.
    if (!m_options.json)
        Console::out(StationReport::table(records).chopped(1));
}

bool Station::writeReport(const std::vector<FlashRecord> &records, int exitCode)
{
    if (!m_report.isOpen())
        return true;
    const double seconds = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
    QString problem;
    if (m_report.write(StationReport::reportObject(records, m_started, seconds, exitCode), &problem))
        return true;
    Console::error(PathText::withReason(reportPath(), problem));
    return false;
}

bool Station::fail(int exitCode, const QString &problem)
{
    Console::error(problem);
    m_exitCode = exitCode;
    return false;
}

QString Station::reportPath() const
{
    return QString::fromStdString(m_options.reportFile);
}

const FlashRecord &Station::record(int row, int index) const
{
    return m_lines[static_cast<std::size_t>(row)]->records().at(static_cast<std::size_t>(index));
}
