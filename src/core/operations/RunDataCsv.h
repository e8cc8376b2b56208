#pragma once

#include <QFile>
#include <QString>

#include "operations/RunSample.h"

class RunSampleStore;

// A time-stamped CSV of run data for plotting: one header line, then one row per sample with
// its UTC time, the milliseconds since the first request, the set-point and every field of the
// answer in decimal. Each row is flushed as it is written, so an interrupted run keeps its rows.
// The command-line tool writes it as answers come; the live-data window writes the samples it
// keeps, in the same columns.
class RunDataCsv
{
public:
    static const char *header();
    static QString row(const RunSample &sample);

    // Creates or truncates the file and writes the header; false with the reason.
    bool open(const QString &path, QString *error);
    bool append(const RunSample &sample);
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }

    // The whole file at once: the header and every sample of store, oldest first. False with
    // the reason; a file that could not be finished is removed, not left half written.
    static bool save(const QString &path, const RunSampleStore &store, QString *error);

private:
    QFile m_file;
};
