#pragma once

#include <QFile>
#include <QString>

#include "protocol/payloads/RunData.h"
#include "protocol/payloads/SetPoint.h"

// A time-stamped CSV of run data for plotting: one header line, then one row per answer with
// the UTC time, the milliseconds since the first request, the set-point and every field of the
// answer in decimal. Each row is flushed as it is written, so an interrupted run keeps its rows.
class RunDataCsv
{
public:
    static const char *header();
    static QString row(const QString &time, qint64 elapsedMs, const SetPoint &setPoint, const RunData &data);

    // Creates or truncates the file and writes the header; false with the reason.
    bool open(const QString &path, QString *error);
    bool append(qint64 elapsedMs, const SetPoint &setPoint, const RunData &data);
    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }

private:
    QFile m_file;
};
