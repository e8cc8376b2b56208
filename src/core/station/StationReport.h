#pragma once

#include <memory>
#include <vector>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include "station/FlashRecord.h"
#include "files/OutputFile.h"

// The outcome of a station run: the summary table for people, the JSON report for files and
// scripts, and the exit code, all from the same records in plan order.
//
// The report file is opened before anything is sent, so that a path that cannot be written
// stops the run at once, and it appears whole or not at all (a device or a FIFO takes it as it is
// written).
class StationReport
{
public:
    // Opens path for writing; false with a reason.
    bool open(const QString &path, QString *error);
    // A report is wanted, and its file could be opened.
    bool isOpen() const { return m_file != nullptr; }
    // Writes the report and puts it in place; false with a reason. It may be written again.
    bool write(const QJsonObject &report, QString *error);
    // Puts the report so far in place of the last one, where a file is replaced whole; a device
    // or a FIFO, written in place, takes only the last report. False with a reason.
    bool update(const QJsonObject &report, QString *error);

    // The report: the program that wrote it (tool, with its version), the run's start, length and
    // exit code, and every record.
    static QJsonObject reportObject(const std::vector<FlashRecord> &records, const QDateTime &started,
                                    double seconds, int exitCode,
                                    const QString &tool = QStringLiteral("zoviz-cli"));
    // One row per record under a header, columns aligned; when one failed, the reasons at the end.
    // The restarts after a lost port have a column when any controller restarted; hands-free, the
    // CPU identifier has one, as it tells the controllers apart.
    static QString table(const std::vector<FlashRecord> &records, bool handsFree = false);
    // How many records ended ok, current and failed (every other result but pending).
    struct Counts
    {
        int ok = 0;
        int current = 0;
        int failed = 0;
    };
    static Counts counts(const std::vector<FlashRecord> &records);
    // The first failure's exit code in plan order; 0 when every controller took its image.
    static int exitCode(const std::vector<FlashRecord> &records);

private:
    std::unique_ptr<OutputFile> m_file;
};
