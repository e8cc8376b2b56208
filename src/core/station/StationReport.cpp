/*
 * Turns a station run's flash records into its outputs: a JSON object with totals, an aligned text
 * table, per-result counts and one exit code. open() must succeed before write() or update() is
 * called, since both use the OutputFile it creates without checking it. write() serializes and
 * commits the report; a failed write cancels, so a later call can try again. update() leaves
 * in-place targets alone, so only their last write() reaches them, and rewrites whole-file targets
 * each time.
 */
#include "station/StationReport.h"

#include <algorithm>
#include <functional>

#include <QJsonArray>
#include <QJsonDocument>

#include "process/ExitCode.h"
#include "process/ProgramVersion.h"
#include "protocol/ReplyText.h"

bool StationReport::open(const QString &path, QString *error)
{
    m_file = std::make_unique<OutputFile>(path);
    if (m_file->open())
        return true;
    *error = m_file->errorString();
    // Dropping the file after its error string is read keeps isOpen() false for a path that could
    // not be opened.
    m_file.reset();
    return false;
}

bool StationReport::update(const QJsonObject &report, QString *error)
{
    // For a device or FIFO this returns true without writing, so repeated updates never stream
    // several reports into it.
    return m_file->writesInPlace() || write(report, error);
}

bool StationReport::write(const QJsonObject &report, QString *error)
{
    // Written before: a fresh temporary beside the file.
    if (!m_file->isOpen() && !m_file->open()) {
        *error = m_file->errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Indented);
    // The commit is tried only when every byte was written, so a partial report is never put in
    // place.
    if (m_file->write(bytes) && m_file->commit())
        return true;
    *error = m_file->errorString();
    // The next write starts afresh (a disk that was full may have room again); the report in
    // place stays as it was.
    m_file->cancel();
    return false;
}

QJsonObject StationReport::reportObject(const std::vector<FlashRecord> &records, const QDateTime &started,
                                        double seconds, int exitCode, const QString &tool)
{
    QJsonArray controllers;
    int succeeded = 0;
    for (const FlashRecord &record : records) {
        controllers.append(record.toJson());
        // Totals follow each record's ok(), not its result enum, so they match the table's and
        // exitCode()'s notion of success.
        succeeded += record.ok() ? 1 : 0;
    }
    return QJsonObject{
        {QStringLiteral("tool"), tool + QStringLiteral(" V") + ProgramVersion::number()},
        {QStringLiteral("started"), started.toString(Qt::ISODateWithMs)},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("controllers"), static_cast<int>(records.size())},
        {QStringLiteral("succeeded"), succeeded},
        {QStringLiteral("exitCode"), exitCode},
        {QStringLiteral("records"), controllers},
    };
}

QString StationReport::table(const std::vector<FlashRecord> &records, bool handsFree)
{
    // These two flags decide the optional columns: reason appears only when some record failed,
    // restarts only when one restarted.
    const bool anyFailed =
        std::any_of(records.begin(), records.end(), [](const FlashRecord &record) { return !record.ok(); });
    const bool anyRestarted = std::any_of(records.begin(), records.end(),
                                          [](const FlashRecord &record) { return record.restarts > 0; });
    // Numbers stand right-aligned, texts left-aligned; the last column is not padded.
    struct Column
    {
        QString title;
        bool numeric;
        std::function<QString(const FlashRecord &)> text;
    };
    std::vector<Column> columns = {
        {QStringLiteral("port"), false, [](const FlashRecord &r) { return r.port; }},
        {QStringLiteral("ID"), false, [](const FlashRecord &r) { return ReplyText::deviceIdText(r.id); }},
    };
    if (handsFree)
        columns.push_back({QStringLiteral("CPU"), false,
                           [](const FlashRecord &r) { return FlashRecord::cpuIdText(r.cpuId); }});
    columns.insert(columns.end(),
                   {
                       {QStringLiteral("result"), false,
                        [](const FlashRecord &r) { return FlashRecord::resultText(r.result); }},
                       {QStringLiteral("seconds"), true,
                        [](const FlashRecord &r) { return QString::number(r.seconds, 'f', 2); }},
                       {QStringLiteral("bytes/s"), true,
                        [](const FlashRecord &r) { return QString::number(r.bytesPerSecond(), 'f', 0); }},
                       {QStringLiteral("resends"), true,
                        [](const FlashRecord &r) { return QString::number(r.resends); }},
                   });
    if (anyRestarted)
        columns.push_back({QStringLiteral("restarts"), true,
                           [](const FlashRecord &r) { return QString::number(r.restarts); }});
    columns.push_back({QStringLiteral("app version"), false, [](const FlashRecord &r) {
                           return QStringLiteral("%1 -> %2")
                               .arg(FlashRecord::versionText(r.appBefore),
                                    FlashRecord::versionText(r.appAfter));
                       }});
    if (anyFailed)
        columns.push_back({QStringLiteral("reason"), false,
                           [](const FlashRecord &r) { return r.ok() ? QString() : r.reason; }});

    // rows[0] is the header, so the titles count toward each column's width.
    std::vector<QStringList> rows(1);
    for (const Column &column : columns)
        rows.front() << column.title;
    for (const FlashRecord &record : records) {
        QStringList row;
        for (const Column &column : columns)
            row << column.text(record);
        rows.push_back(row);
    }
    std::vector<int> widths(columns.size(), 0);
    for (const QStringList &row : rows) {
        for (int column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], static_cast<int>(row.at(column).size()));
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (int column = 0; column < row.size(); ++column) {
            const bool last = column + 1 == row.size();
            if (column > 0)
                line += QStringLiteral("  ");
            // A negative field width makes QString::arg pad on the right: "ok" at -6 gives "ok
            // ", while a numeric "7" at 3 gives "  7".
            const int width =
                columns[static_cast<std::size_t>(column)].numeric ? widths[column] : -widths[column];
            // The last column is appended bare, so long reasons do not widen every other line.
            line += last ? row.at(column) : QStringLiteral("%1").arg(row.at(column), width);
        }
        // Trimming drops the trailing separator left when the last cell is empty, such as a
        // successful record's blank reason.
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

int StationReport::exitCode(const std::vector<FlashRecord> &records)
{
    for (const FlashRecord &record : records) {
        if (!record.ok())
            return record.exitCode();
    }
    return ExitCode::kSuccess;
}

StationReport::Counts StationReport::counts(const std::vector<FlashRecord> &records)
{
    Counts counts;
    for (const FlashRecord &record : records) {
        if (record.result == FlashRecord::Result::Ok)
            ++counts.ok;
        else if (record.result == FlashRecord::Result::Current)
            ++counts.current;
        else if (record.result != FlashRecord::Result::Pending)
            ++counts.failed;
    }
    return counts;
}
