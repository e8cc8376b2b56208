#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include "station/FlashPlan.h"
#include "station/FlashRecord.h"
#include "station/StationImages.h"
#include "station/StationLine.h"
#include "station/StationReport.h"
#include "station/WatchRule.h"

// Hands-free: every line stays open and each controller is flashed as it appears.
struct WatchSettings
{
    static constexpr int kDefaultPeriodMs = 500;
    // How often each line asks who is there.
    int periodMs = kDefaultPeriodMs;
    // More flashes of a failing controller while it stays.
    int retries = WatchRule::Settings::kDefaultRetries;
    // The run ends after this many results; 0: when stopped.
    int results = 0;
};

// What a station is told: its controllers (every port with every ID and the one image, a plan
// file, or the controllers as they are, as a window's lines give them), how each line works, and where the
// report goes (empty: nowhere). With watch, the IDs are those watched on each line, and the run is
// hands-free.
struct StationSetup
{
    std::vector<std::string> ports;
    std::vector<int> ids; // in the order they are flashed on each line
    QString imagePath;
    QString planPath;
    std::vector<FlashJob> jobs; // used when neither ports nor a plan are given
    StationLine::Settings line;
    QString reportPath;
    std::optional<WatchSettings> watch;
    // The program the report names as its writer.
    QString tool = QStringLiteral("zoviz-cli");
};

// A flashing station: the controllers of a setup, one FlashLine per port, every line at once on
// this thread's event loop. No terminal and no widgets: its front doors show what its signals
// tell, and each line's records.
//
// prepare() settles what can stop the station before any port is touched: the plan, every image,
// the report file, room for the lines' open files. start() then runs the lines until each has
// finished (every frame and every version request has its deadline, so each does); finished()
// says so. stop() ends the transfers in progress (interrupted, at the chunk they reached) and
// starts nothing new (not tried); asked before start(), the lines' ports are never opened.
//
// Hands-free (a setup with watch), each line flashes its controllers as they appear (WatchLine,
// one WatchRule for the run), each result is a record of its own, and the report is replaced whole
// after each result, so that a run that ends without warning keeps every result it told. The run
// goes on until stop(), or until the results asked for are in: then no new flash begins, and the
// ones in progress end first.
class FlashStation : public QObject
{
    Q_OBJECT

public:
    explicit FlashStation(StationSetup setup, QObject *parent = nullptr);
    ~FlashStation() override;

    // False with problem() and the exit code it stands for (a usage error for the command line's
    // controllers, a file error for a plan, an image or the report, a port error for want of
    // open files).
    bool prepare();
    QString problem() const { return m_problem; }
    int problemExitCode() const { return m_problemExitCode; }

    // The lines' ports, one per line, as the plan first names each; known after prepare().
    const QStringList &ports() const { return m_ports; }

    void start();
    void stop(const QString &reason);
    bool isFinished() const { return m_running == 0 && !m_lines.empty(); }
    bool isHandsFree() const { return m_setup.watch.has_value(); }
    // Hands-free: the results told so far (flashes ended, controllers found current).
    int results() const { return m_results; }

    // The IDs of a line's controllers (hands-free: those watched there), in order; after prepare().
    const std::vector<uint8_t> &ids(int row) const { return m_lineIds[static_cast<std::size_t>(row)]; }
    const StationLine &line(int row) const { return *m_lines[static_cast<std::size_t>(row)]; }
    const FlashRecord &record(int row, int index) const;
    // Every record, in the order of the plan; hands-free, in the order the controllers were first
    // seen, each one's results in turn.
    std::vector<FlashRecord> recordsInPlanOrder() const;
    // Lines whose port would not open for want of file descriptors.
    int linesOutOfFiles() const { return m_linesOutOfFiles; }
    // The run's exit code: the signal's that stopped it (signalNumber, 0 for none), else the first
    // failed record's in plan order, else a port error when a hands-free line failed, else 0.
    int exitCode(int signalNumber = 0) const;
    // Writes the report of the records so far to path, besides (or instead of) the setup's own,
    // with exitCode: a report saved when the operator asks for one. False with *problem naming the
    // file; a path that leads to the plan, an image or a port is refused.
    bool saveReport(const QString &path, int exitCode, QString *problem) const;
    QString reportPath() const { return m_setup.reportPath; }

    // The report of records (when one was asked for), with the run's exit code; false with
    // *problem naming the file.
    bool writeReport(const std::vector<FlashRecord> &records, int exitCode, QString *problem);

signals:
    // A line's record, by the line's row and its index on the line. Hands-free lines add records
    // as they go.
    void recordAdded(int row, int index);
    void upgradeStarted(int row, int index);
    void progress(int row, quint64 bytes);
    void recordFinished(int row, int index);
    void upgradeRestarted(int row, int index);
    void portLost(int row, int waitMs);
    void portReturned(int row);
    void lineFinished(int row);
    // A hands-free line ended by itself (its port would not open or did not come back; its
    // endProblem() says which): it has no record that says so. Before lineFinished().
    void lineFailed(int row);
    // Every line has finished.
    void finished();
    // Hands-free: the report could not be brought up to date after a result (said once; the run
    // goes on, and the report is written again after the next one).
    void reportBehind(const QString &problem);

private:
    QStringList commandLineInputs() const;
    QStringList planInputs() const;
    bool reportSparesInputs(const QStringList &inputs);
    bool readPlan();
    bool loadImages();
    bool openReport();
    std::vector<std::vector<FlashRecord>> groupJobsIntoLines();
    FlashRecord recordOf(std::size_t planIndex, const QString &port) const;
    void connectLine(int row);
    void onLineFinished(int row);
    void onResult();
    QJsonObject reportOf(const std::vector<FlashRecord> &records, int exitCode, bool running) const;
    bool fail(int exitCode, const QString &problem);

    StationSetup m_setup;
    QString m_problem;
    int m_problemExitCode = 0;
    std::vector<FlashJob> m_jobs;
    StationImages m_images;
    StationReport m_report;
    QStringList m_ports;
    std::vector<std::vector<FlashRecord>> m_lineRecords; // until start() hands them to the lines
    std::vector<std::unique_ptr<StationLine>> m_lines;   // row by row, as m_ports
    std::vector<std::vector<uint8_t>> m_lineIds;
    std::unique_ptr<WatchRule> m_rule; // hands-free
    int m_results = 0;
    bool m_reportBehind = false;
    QString m_stopReason;
    int m_running = 0;
    int m_linesOutOfFiles = 0;
    int m_linesFailed = 0;
    QDateTime m_started;
    QElapsedTimer m_clock;
};
