#include "UpgradeCommand.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "Console.h"
#include "ExitCode.h"
#include "FlashLine.h"
#include "FlashPlan.h"
#include "PortSession.h"
#include "StationImages.h"
#include "StationProgress.h"
#include "StationReport.h"
#include "protocol/ReplyText.h"

namespace {

QString resultLine(const FlashRecord &record)
{
    const QString figures = QStringLiteral("%1 bytes in %2 s (%3 bytes/s)")
                                .arg(record.bytes)
                                .arg(record.seconds, 0, 'f', 2)
                                .arg(record.bytesPerSecond(), 0, 'f', 0);
    if (record.ok())
        return QStringLiteral("%1 upgrade ok, %2").arg(ReplyText::upgradeDevice(record.id), figures);
    return QStringLiteral("%1, %2").arg(ReplyText::upgradeFailedLine(record.id, record.reason), figures);
}

int terminalColumns()
{
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0)
        return size.ws_col;
    return 0;
}

// The jobs of the command line or of the plan file; false after saying why, with the exit code.
bool planOf(const UpgradeOptions &options, std::vector<FlashJob> *jobs, int *exitCode)
{
    QString problem;
    if (options.planFile.empty()) {
        *jobs = FlashPlan::fromPorts(options.ports, options.ids, QString::fromStdString(options.file));
        if (FlashPlan::check(*jobs, &problem))
            return true;
        Console::error(problem);
        *exitCode = ExitCode::kUsage;
        return false;
    }
    const QString path = QString::fromStdString(options.planFile);
    if (FlashPlan::read(path, jobs, &problem) && FlashPlan::check(*jobs, &problem))
        return true;
    Console::error(QStringLiteral("%1: %2").arg(path, problem));
    *exitCode = ExitCode::kFileError;
    return false;
}

} // namespace

CLI::App *UpgradeCommand::declare(CLI::App &parent)
{
    CLI::App *command = parent.add_subcommand(
        "upgrade",
        "Send a firmware image (.bin, or .enc decrypted in memory) to controllers: on each line in "
        "turn, on all lines at once");
    CLI::Option *ports =
        command
            ->add_option("--port", m_options.ports,
                         "A serial port (name such as ttyUSB0, or path); give --port once per "
                         "line: every line gets the same --id list")
            ->allow_extra_args(false);
    CLI::Option *ids = command->add_option("--id", m_options.ids, "Receiver IDs, in order: N or N,N,...")
                           ->delimiter(',')
                           // One argument per --id, so that FILE after a list is not taken for another ID.
                           ->allow_extra_args(false)
                           ->check(CLI::Range(0, 254));
    CLI::Option *file =
        command->add_option("FILE", m_options.file, "The firmware image: .bin, or an encrypted .enc");
    command
        ->add_option(
            "--plan", m_options.planFile,
            "A station's plan instead of --port, --id and FILE: CSV lines port,id,image or a JSON array "
            "of {\"port\", \"id\", \"image\"}; image paths are taken from the plan's folder")
        ->excludes(ports)
        ->excludes(ids)
        ->excludes(file);
    declareRun(*command);
    return command;
}

std::string UpgradeCommand::check()
{
    if (m_options.planFile.empty()) {
        if (m_options.ports.empty())
            return "upgrade: --port is required (or --plan)";
        if (m_options.ids.empty())
            return "upgrade: --id is required (or --plan)";
        if (m_options.file.empty())
            return "upgrade: FILE is required (or --plan)";
    }
    const std::set<int> distinct(m_options.ids.begin(), m_options.ids.end());
    if (distinct.size() != m_options.ids.size())
        return "--id: each controller may be listed once";
    return {};
}

int UpgradeCommand::run() const
{
    const UpgradeOptions &options = m_options;
    std::vector<FlashJob> jobs;
    int exitCode = ExitCode::kSuccess;
    if (!planOf(options, &jobs, &exitCode))
        return exitCode;

    // Every image is loaded and checked before any port is touched: one broken file stops the
    // whole station before a byte is sent.
    StationImages images;
    QString problem;
    if (!images.load(jobs, &problem)) {
        Console::error(problem);
        return ExitCode::kFileError;
    }
    StationReport report;
    const QString reportPath = QString::fromStdString(options.reportFile);
    if (!reportPath.isEmpty() && !report.open(reportPath, &problem)) {
        Console::error(QStringLiteral("%1: %2").arg(reportPath, problem));
        return ExitCode::kFileError;
    }

    // One line per port, in the order the ports first appear; on each, its controllers in order.
    QStringList ports;
    std::vector<std::vector<FlashRecord>> lineRecords;
    std::map<QString, std::size_t> lineOf;
    for (std::size_t index = 0; index < jobs.size(); ++index) {
        const FlashJob &job = jobs[index];
        const auto found = lineOf.emplace(FlashPlan::portIdentity(job.port), ports.size());
        if (found.second) {
            ports.append(job.port);
            lineRecords.emplace_back();
        }
        FlashRecord record;
        record.planIndex = static_cast<int>(index);
        record.port = ports.at(static_cast<int>(found.first->second));
        record.id = job.id;
        record.imagePath = job.imagePath;
        record.imageMd5 = images.md5(job.imagePath);
        record.imageSize = images.size(job.imagePath);
        lineRecords[found.first->second].push_back(record);
    }

    FlashLine::Settings settings;
    settings.replyTimeoutMs = options.timeoutMs;
    settings.maxResends = options.resends;
    settings.versionWaitMs = options.versionWaitMs;
    StationProgress progress(isatty(STDERR_FILENO) == 1, ports, terminalColumns());
    std::vector<std::unique_ptr<FlashLine>> lines;
    QEventLoop loop;
    int running = 0;
    for (int row = 0; row < ports.size(); ++row) {
        auto line = std::make_unique<FlashLine>(
            ports.at(row), std::move(lineRecords[static_cast<std::size_t>(row)]), images, settings);
        const FlashLine *self = line.get();
        QObject::connect(self, &FlashLine::upgradeStarted, &loop, [&, self, row](int index) {
            const FlashRecord &record = self->records().at(static_cast<std::size_t>(index));
            if (!options.json)
                progress.print(
                    progress.withPort(row, ReplyText::upgradeStartLine(record.id, record.imageSize)));
            progress.begin(row, record.id, record.imageSize);
        });
        QObject::connect(self, &FlashLine::progress, &loop,
                         [&progress, row](int, quint64 bytes, quint64) { progress.update(row, bytes); });
        QObject::connect(self, &FlashLine::recordFinished, &loop, [&, self, row](int index) {
            const FlashRecord &record = self->records().at(static_cast<std::size_t>(index));
            if (options.json)
                progress.print(
                    QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
            else
                progress.print(progress.withPort(row, resultLine(record)));
            progress.setStatus(
                row, QStringLiteral("%1 %2, %3 of %4 done")
                         .arg(ReplyText::upgradeDevice(record.id), FlashRecord::resultText(record.result))
                         .arg(index + 1)
                         .arg(self->records().size()));
        });
        QObject::connect(self, &FlashLine::finished, &loop, [&, self, row]() {
            const auto &done = self->records();
            const auto ok =
                std::count_if(done.begin(), done.end(), [](const FlashRecord &r) { return r.ok(); });
            progress.setStatus(row, QStringLiteral("done: %1 of %2 ok").arg(ok).arg(done.size()));
            if (self->openFailure() != PortOpenFailure::None) {
                progress.printError(QStringLiteral("zoviz-cli: ") + self->records().front().reason);
                progress.printError(PortSession::openHint(self->openFailure(), self->port()));
            }
            if (--running == 0)
                loop.quit();
        });
        lines.push_back(std::move(line));
    }

    const QDateTime started = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    running = static_cast<int>(lines.size());
    for (int row = 0; row < ports.size(); ++row) {
        progress.setStatus(row, QStringLiteral("asking for versions"));
        lines[static_cast<std::size_t>(row)]->start();
    }
    // Every line finishes: each frame and each version request has its deadline.
    loop.exec();
    progress.finish();

    std::vector<FlashRecord> records;
    for (const auto &line : lines)
        records.insert(records.end(), line->records().begin(), line->records().end());
    std::sort(records.begin(), records.end(),
              [](const FlashRecord &a, const FlashRecord &b) { return a.planIndex < b.planIndex; });
    if (!options.json)
        Console::out(StationReport::table(records).chopped(1));
    exitCode = StationReport::exitCode(records);
    if (report.isOpen() &&
        !report.write(
            StationReport::reportObject(records, started, static_cast<double>(clock.nsecsElapsed()) / 1e9),
            &problem)) {
        Console::error(QStringLiteral("%1: %2").arg(reportPath, problem));
        if (exitCode == ExitCode::kSuccess)
            exitCode = ExitCode::kFileError;
    }
    return exitCode;
}

// How the station runs and reports, after what it flashes.
void UpgradeCommand::declareRun(CLI::App &command)
{
    CommonOptions::addTimeout(command, m_options.timeoutMs);
    command
        .add_option("--resends", m_options.resends,
                    "How often one frame is sent again (no answer, or a refused chunk) before the upgrade of "
                    "that controller fails")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    command
        .add_option(
            "--wait", m_options.versionWaitMs,
            "Milliseconds to await each controller's versions, before its line starts and after it took "
            "its image")
        ->check(CLI::Range(1, CommonOptions::kMaxMilliseconds))
        ->capture_default_str();
    command.add_option(
        "--report", m_options.reportFile,
        "Also write a JSON report: per controller its port, ID, image and MD5, times, resends, "
        "result and versions");
    CommonOptions::addJson(command, m_options.json,
                           "Print each controller's record as one JSON object per line");
}
