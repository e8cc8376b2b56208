#pragma once

#include <memory>
#include <vector>

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QStringList>

#include "process/ExitCode.h"
#include "station/FlashPlan.h"
#include "station/FlashRecord.h"
#include "station/StationImages.h"
#include "station/StationReport.h"
#include "UpgradeOptions.h"

class FlashLine;
class StationProgress;

// A flashing station: the controllers of the command line or of a plan, one FlashLine per port,
// every line at once on this thread's event loop.
//
// What can stop the station is settled before any port is touched: the plan, every image, the
// report file. Then the lines run until each has finished (every frame and every version request
// has its deadline, so each does); the station shows their progress, then one table in plan
// order, and writes the report.
//
// SIGINT or SIGTERM (the program's SignalWatcher) stops every line: the transfers in progress end
// (interrupted, at the chunk they reached), nothing new starts (not tried), every port closes,
// and the station ends as after its last controller, with its table and report. A signal that
// came before the lines started keeps every port closed.
class Station
{
public:
    explicit Station(const UpgradeOptions &options);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // The whole run, once; the exit code: 0 when every controller took its image (or had it), 128
    // and the signal's number after a signal, otherwise the first failure's in plan order; a
    // report that could not be written fails a station that otherwise succeeded.
    int run();

private:
    QStringList commandLineInputs() const;
    QStringList planInputs() const;
    // False, with a usage error, when the report would overwrite one of inputs.
    bool reportSparesInputs(const QStringList &inputs);
    bool readPlan();
    bool loadImages();
    bool openReport();
    std::vector<std::vector<FlashRecord>> groupJobsIntoLines();
    FlashRecord recordOf(std::size_t planIndex, const QString &port) const;
    void startLines(std::vector<std::vector<FlashRecord>> lineRecords);
    void connectLine(int row);
    void runUntilEveryLineFinished();
    void stopLines(int signalNumber);
    std::vector<FlashRecord> recordsInPlanOrder() const;
    void printTable(const std::vector<FlashRecord> &records) const;
    bool writeReport(const std::vector<FlashRecord> &records, int exitCode);

    void onUpgradeStarted(int row, int index);
    void onRecordFinished(int row, int index);
    void onLineFinished(int row);
    void onPortLost(int row, int waitMs);

    void reportLinesOutOfFiles() const;
    bool fail(int exitCode, const QString &problem);
    QString reportPath() const;
    const FlashRecord &record(int row, int index) const;

    UpgradeOptions m_options;
    int m_exitCode = ExitCode::kSuccess; // why the run stopped before the lines started
    std::vector<FlashJob> m_jobs;
    StationImages m_images;
    StationReport m_report;
    QStringList m_ports; // one per line, as the plan first names it
    std::unique_ptr<StationProgress> m_progress;
    std::vector<std::unique_ptr<FlashLine>> m_lines; // row by row, as m_ports
    QEventLoop m_loop;
    int m_running = 0;
    int m_linesOutOfFiles = 0; // lines whose port would not open for want of file descriptors
    QDateTime m_started;
    QElapsedTimer m_clock;
};
