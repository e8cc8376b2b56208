#pragma once

#include <memory>

#include <QString>

#include "files/OutputFile.h"
#include "operations/RunSample.h"

class RunSampleStore;

// A time-stamped CSV of run data for plotting: one header line, then one row per sample with
// its UTC time, the milliseconds since the first request, the set-point and every field of the
// answer in decimal. The command-line tool writes it as answers come; the live-data window writes
// the samples it keeps, in the same columns.
//
// Written as answers come, a regular file takes its rows beside it and is put in place by
// finish(): an earlier file of that name stays whole until then, and stays as it was when the
// run ends with no row at all. A FIFO takes each row as it comes.
class RunDataCsv
{
public:
    static const char *header();
    static QString row(const RunSample &sample);

    // Makes the file ready and writes the header; false with the reason.
    bool open(const QString &path, QString *error);
    bool append(const RunSample &sample);
    bool isOpen() const { return m_file != nullptr; }
    int rowCount() const { return m_rows; }
    // Puts the rows in place; with no row, leaves the file as it was. False with the reason.
    bool finish(QString *error);
    QString errorString() const { return m_file ? m_file->errorString() : QString(); }

    // The whole file at once: the header and every sample of store, oldest first. False with
    // the reason; a file that could not be finished is removed, not left half written.
    static bool save(const QString &path, const RunSampleStore &store, QString *error);

private:
    std::unique_ptr<OutputFile> m_file;
    int m_rows = 0;
};
