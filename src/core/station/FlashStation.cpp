/*
 * Drives a whole flashing station from setup to report. prepare() checks the report path against
 * every input, reads the jobs, loads the images, opens the report and groups the jobs into one
 * record list per port. start() hands each list to a FlashLine or a WatchLine and relays the
 * line's signals with its row added. m_running counts the unfinished lines, and finished() comes
 * when it reaches zero. After start() the records live in the lines: recordsInPlanOrder() gathers
 * them back, and reportOf() builds every report from them.
 */
#include "station/FlashStation.h"

#include <algorithm>
#include <map>

#include "files/OutputFile.h"
#include "files/PathText.h"
#include "link/SerialManager.h"
#include "process/ExitCode.h"
#include "process/OpenFileLimit.h"
#include "station/FlashLine.h"
#include "station/WatchLine.h"

FlashStation::FlashStation(StationSetup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
}

FlashStation::~FlashStation() = default;

bool FlashStation::prepare()
{
    // A plan, an image or a report path that cannot be used stops the station before any port is
    // touched; a report that would overwrite the plan, an image or a port, before any is read.
    if (!reportSparesInputs(commandLineInputs()) || !readPlan() || !reportSparesInputs(planInputs()) ||
        !loadImages() || !openReport())
        return false;
    // The records move into the lines at start(), so their IDs are copied out now, which keeps
    // ids() usable afterwards.
    m_lineRecords = groupJobsIntoLines();
    for (const std::vector<FlashRecord> &records : m_lineRecords) {
        m_lineIds.emplace_back();
        for (const FlashRecord &record : records)
            m_lineIds.back().push_back(record.id);
    }
    QString problem;
    // Room is asked for one port per line; two spellings of one port share a line, so they count
    // once.
    if (!OpenFileLimit::makeRoomForLines(static_cast<int>(m_lineRecords.size()), &problem))
        return fail(ExitCode::kPortError, problem);
    return true;
}

// The jobs of the command line (a mistake there is a usage error) or of the plan file.
bool FlashStation::readPlan()
{
    QString problem;
    if (m_setup.planPath.isEmpty()) {
        // Ready-made jobs are used only when no ports are given; otherwise the ports, IDs and the
        // one image make the jobs.
        m_jobs = m_setup.ports.empty() && !m_setup.jobs.empty()
                     ? m_setup.jobs
                     : FlashPlan::fromPorts(m_setup.ports, m_setup.ids, m_setup.imagePath);
        if (FlashPlan::check(m_jobs, &problem))
            return true;
        return fail(ExitCode::kUsage, problem);
    }
    // Read and check write into the same problem, so the message names the step that failed; both
    // are file errors here, unlike the usage error above.
    if (FlashPlan::read(m_setup.planPath, &m_jobs, &problem) && FlashPlan::check(m_jobs, &problem))
        return true;
    return fail(ExitCode::kFileError, PathText::withReason(m_setup.planPath, problem));
}

// The files the setup names as inputs: the plan, or the image and the ports.
QStringList FlashStation::commandLineInputs() const
{
    QStringList inputs;
    if (!m_setup.planPath.isEmpty())
        inputs << m_setup.planPath;
    if (!m_setup.imagePath.isEmpty())
        inputs << m_setup.imagePath;
    // Ports enter through SerialManager::portLocation, the form in which the clash check compares
    // them with the report path.
    for (const std::string &port : m_setup.ports)
        inputs << SerialManager::portLocation(QString::fromStdString(port));
    return inputs;
}

// The images and the ports the plan names.
QStringList FlashStation::planInputs() const
{
    QStringList inputs;
    for (const FlashJob &job : m_jobs)
        inputs << job.imagePath << SerialManager::portLocation(job.port);
    return inputs;
}

bool FlashStation::reportSparesInputs(const QStringList &inputs)
{
    const QString clash = OutputFile::clashError(m_setup.reportPath, inputs);
    // fail() returns false, so this is true only when there is no clash.
    return clash.isEmpty() || fail(ExitCode::kUsage, clash);
}

bool FlashStation::loadImages()
{
    QString problem;
    if (m_images.load(m_jobs, &problem))
        return true;
    return fail(ExitCode::kFileError, problem);
}

bool FlashStation::openReport()
{
    QString problem;
    // With no report path nothing is opened; writeReport() and onResult() then skip the report
    // because it is not open.
    if (m_setup.reportPath.isEmpty() || m_report.open(m_setup.reportPath, &problem))
        return true;
    return fail(ExitCode::kFileError, PathText::withReason(m_setup.reportPath, problem));
}

// One line per port, in the order the ports first appear (however each is spelt); on each, its
// controllers in plan order.
std::vector<std::vector<FlashRecord>> FlashStation::groupJobsIntoLines()
{
    std::vector<std::vector<FlashRecord>> lineRecords;
    std::map<QString, std::size_t> lineOf;
    for (std::size_t index = 0; index < m_jobs.size(); ++index) {
        const FlashJob &job = m_jobs[index];
        const auto [known, isNew] = lineOf.emplace(SerialManager::portIdentity(job.port), lineRecords.size());
        if (isNew) {
            m_ports.append(job.port);
            lineRecords.emplace_back();
        }
        const std::size_t line = known->second;
        // The record carries the port's first spelling, not the job's own.
        lineRecords[line].push_back(recordOf(index, m_ports.at(static_cast<int>(line))));
    }
    return lineRecords;
}

FlashRecord FlashStation::recordOf(std::size_t planIndex, const QString &port) const
{
    const FlashJob &job = m_jobs[planIndex];
    FlashRecord record;
    record.planIndex = static_cast<int>(planIndex);
    record.port = port;
    record.id = job.id;
    record.imagePath = job.imagePath;
    // prepare() loaded every job's image, so each path is found here.
    record.imageMd5 = m_images.md5(job.imagePath);
    record.imageSize = m_images.size(job.imagePath);
    return record;
}

void FlashStation::start()
{
    // A single rule is shared by every WatchLine, which is handed a reference to it, so it lives
    // as long as the station.
    if (m_setup.watch)
        m_rule = std::make_unique<WatchRule>(
            WatchRule::Settings{m_setup.line.expectedApp, m_setup.watch->retries});
    for (int row = 0; row < m_ports.size(); ++row) {
        std::vector<FlashRecord> &records = m_lineRecords[static_cast<std::size_t>(row)];
        if (m_rule)
            m_lines.push_back(std::make_unique<WatchLine>(m_ports.at(row), std::move(records), m_images,
                                                          m_setup.line, *m_rule, m_setup.watch->periodMs));
        else
            m_lines.push_back(
                std::make_unique<FlashLine>(m_ports.at(row), std::move(records), m_images, m_setup.line));
        connectLine(row);
    }
    // The record lists were moved into the lines, so the moved-from vectors are dropped.
    m_lineRecords.clear();
    // Stopped already: no line opens its port.
    if (!m_stopReason.isEmpty()) {
        for (const auto &line : m_lines)
            line->stop(m_stopReason);
    }
    m_started = QDateTime::currentDateTimeUtc();
    m_clock.start();
    // Set before any line starts, so every finished() decrements a count that already holds all
    // the lines.
    m_running = static_cast<int>(m_lines.size());
    for (const auto &line : m_lines)
        line->start();
}

void FlashStation::stop(const QString &reason)
{
    // Kept so that a later start() also stops the lines it builds; before start(), m_lines is
    // empty.
    m_stopReason = reason;
    for (const auto &line : m_lines)
        line->stop(reason);
}

// The line's signals name a record by its index on the line; the row tells which line.
void FlashStation::connectLine(int row)
{
    const StationLine *line = m_lines[static_cast<std::size_t>(row)].get();
    connect(line, &StationLine::recordAdded, this, [this, row](int index) { emit recordAdded(row, index); });
    connect(line, &StationLine::upgradeStarted, this,
            [this, row](int index) { emit upgradeStarted(row, index); });
    connect(line, &StationLine::progress, this,
            [this, row](int, quint64 bytes, quint64) { emit progress(row, bytes); });
    connect(line, &StationLine::recordFinished, this, [this, row](int index) {
        // The report first: what is told has been kept.
        if (m_rule && record(row, index).result != FlashRecord::Result::NotTried)
            onResult();
        emit recordFinished(row, index);
    });
    connect(line, &StationLine::upgradeRestarted, this,
            [this, row](int index) { emit upgradeRestarted(row, index); });
    connect(line, &StationLine::portLost, this, [this, row](int waitMs) { emit portLost(row, waitMs); });
    connect(line, &StationLine::portReturned, this, [this, row]() { emit portReturned(row); });
    connect(line, &StationLine::finished, this, [this, row]() { onLineFinished(row); });
}

void FlashStation::onLineFinished(int row)
{
    // Out of file descriptors, every further line fails alike: the front door says it once.
    if (line(row).openFailure() == PortOpenFailure::OutOfFiles)
        ++m_linesOutOfFiles;
    // Only hands-free lines count here: a WatchLine that ends with an endProblem has no record
    // that says so, and m_linesFailed later turns a success exit code into a port error.
    if (isHandsFree() && !line(row).endProblem().isEmpty()) {
        ++m_linesFailed;
        emit lineFailed(row);
    }
    emit lineFinished(row);
    // Only the last line to finish brings this count to zero, so finished() is emitted once.
    if (--m_running == 0)
        emit finished();
}

// Hands-free: a result is in. The report is replaced with what is known now; once the results
// asked for are in, no line begins another flash.
void FlashStation::onResult()
{
    ++m_results;
    if (m_report.isOpen()) {
        const std::vector<FlashRecord> records = recordsInPlanOrder();
        QString problem;
        // Written as still running, with the exit code that the records so far give.
        if (!m_report.update(reportOf(records, StationReport::exitCode(records), true), &problem)) {
            // Told only on the first of consecutive failures; a successful update resets the flag,
            // so a later failure is told again.
            if (!m_reportBehind)
                emit reportBehind(PathText::withReason(m_setup.reportPath, problem));
            m_reportBehind = true;
        } else {
            m_reportBehind = false;
        }
    }
    // m_setup.watch is set here because onResult() runs only with m_rule, which exists only with
    // watch; a results value of 0 means no limit. The cast holds because with a rule, start()
    // builds only WatchLines.
    if (m_setup.watch->results > 0 && m_results >= m_setup.watch->results) {
        for (const auto &line : m_lines)
            static_cast<WatchLine &>(*line).finishWhenIdle();
    }
}

const FlashRecord &FlashStation::record(int row, int index) const
{
    // at() throws on an index beyond the line's records.
    return line(row).records().at(static_cast<std::size_t>(index));
}

std::vector<FlashRecord> FlashStation::recordsInPlanOrder() const
{
    std::vector<FlashRecord> records;
    // Gathered row by row; the stable sort then orders them by plan index.
    for (const auto &line : m_lines)
        records.insert(records.end(), line->records().begin(), line->records().end());
    // Stable: a hands-free controller's results, all on one line, stay in the order they came.
    std::stable_sort(records.begin(), records.end(),
                     [](const FlashRecord &a, const FlashRecord &b) { return a.planIndex < b.planIndex; });
    return records;
}

bool FlashStation::writeReport(const std::vector<FlashRecord> &records, int exitCode, QString *problem)
{
    // When no report was asked for, there is nothing to write and that counts as success.
    if (!m_report.isOpen())
        return true;
    QString reason;
    if (m_report.write(reportOf(records, exitCode, false), &reason))
        return true;
    *problem = PathText::withReason(m_setup.reportPath, reason);
    return false;
}

int FlashStation::exitCode(int signalNumber) const
{
    if (signalNumber != 0)
        return ExitCode::afterSignal(signalNumber);
    const int code = StationReport::exitCode(recordsInPlanOrder());
    // A signal overrides the records. For example, with every record ok and one hands-free line
    // failed, the code is success and m_linesFailed is 1, so the result is kPortError.
    return code == ExitCode::kSuccess && m_linesFailed > 0 ? ExitCode::kPortError : code;
}

bool FlashStation::saveReport(const QString &path, int exitCode, QString *problem) const
{
    // An operator's path is checked against the plan's inputs as well as the command line's.
    QStringList inputs = commandLineInputs();
    inputs << planInputs();
    const QString clash = OutputFile::clashError(path, inputs);
    if (!clash.isEmpty()) {
        *problem = clash;
        return false;
    }
    StationReport report;
    QString reason;
    if (report.open(path, &reason) &&
        report.write(reportOf(recordsInPlanOrder(), exitCode, !isFinished() && !m_lines.empty()), &reason))
        return true;
    *problem = PathText::withReason(path, reason);
    return false;
}

QJsonObject FlashStation::reportOf(const std::vector<FlashRecord> &records, int exitCode, bool running) const
{
    const double seconds = static_cast<double>(m_clock.nsecsElapsed()) / 1e9;
    QJsonObject report = StationReport::reportObject(records, m_started, seconds, exitCode, m_setup.tool);
    // The hands-free fields are added only with a rule; seen is the size of the rule's seen().
    if (m_rule) {
        report.insert(QStringLiteral("handsFree"), true);
        report.insert(QStringLiteral("running"), running);
        report.insert(QStringLiteral("seen"), static_cast<int>(m_rule->seen().size()));
    }
    return report;
}

bool FlashStation::fail(int exitCode, const QString &problem)
{
    // Returns false so callers can return fail(...) directly; a later call replaces the earlier
    // problem.
    m_problem = problem;
    m_problemExitCode = exitCode;
    return false;
}
