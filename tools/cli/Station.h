#pragma once

#include <memory>
#include <vector>

#include <QEventLoop>

#include "UpgradeOptions.h"
#include "station/FlashStation.h"

class StationProgress;

// The upgrade command's station on a terminal: a FlashStation of the command line's controllers
// or of a plan, its lines' progress as live rows (or plain lines without a terminal), a result
// line as each controller finishes (a JSON record each with --json), then one table in plan order
// and the report.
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
    static StationSetup setupOf(const UpgradeOptions &options);
    void connectStation();
    void onUpgradeStarted(int row, int index);
    void onRecordFinished(int row, int index);
    void onLineFinished(int row);
    void onResult(int row, const FlashRecord &done);
    QString watchingText(int row) const;
    void onPortLost(int row, int waitMs);
    void reportLinesOutOfFiles() const;
    void printTable(const std::vector<FlashRecord> &records) const;

    UpgradeOptions m_options;
    FlashStation m_station;
    std::unique_ptr<StationProgress> m_progress;
    QEventLoop m_loop;
};
