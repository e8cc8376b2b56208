/*
 * Turns a station's records into its outputs: a JSON report written through an OutputFile, a text
 * table, and an exit code. open() must succeed before write(), which serializes the report and
 * commits the file. reportObject() and table() keep the records in the order given, and the
 * report's exitCode is the value exitCode() yields for the same records.
 */
#include "StationReport.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>

#include "ExitCode.h"
#include "protocol/ReplyText.h"

// A failed open resets m_file and fills error, which must not be null; write() uses m_file without
// a check, so it needs a successful open first.
bool StationReport::open(const QString &path, QString *error)
{
    m_file = std::make_unique<OutputFile>(path);
    if (m_file->open())
        return true;
    *error = m_file->errorString();
    m_file.reset();
    return false;
}

// The commit is tried only when the write succeeded; either failure reports the file's error text.
bool StationReport::write(const QJsonObject &report, QString *error)
{
    const QByteArray bytes = QJsonDocument(report).toJson(QJsonDocument::Indented);
    if (m_file->write(bytes) && m_file->commit())
        return true;
    *error = m_file->errorString();
    return false;
}

// "controllers" counts every record and "succeeded" those whose ok() is true; "started" keeps
// milliseconds.
QJsonObject StationReport::reportObject(const std::vector<FlashRecord> &records, const QDateTime &started,
                                        double seconds)
{
    QJsonArray controllers;
    int succeeded = 0;
    for (const FlashRecord &record : records) {
        controllers.append(record.toJson());
        succeeded += record.ok() ? 1 : 0;
    }
    return QJsonObject{
        {QStringLiteral("tool"), QStringLiteral("zoviz-cli " ZOVIZ_VERSION_TEXT)},
        {QStringLiteral("started"), started.toString(Qt::ISODateWithMs)},
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("controllers"), static_cast<int>(records.size())},
        {QStringLiteral("succeeded"), succeeded},
        {QStringLiteral("exitCode"), exitCode(records)},
        {QStringLiteral("records"), controllers},
    };
}

// The header has a reason column only when a record failed. Otherwise the header has seven cells
// while each record still ends in an empty reason, whose padding before it trimmed() removes.
QString StationReport::table(const std::vector<FlashRecord> &records)
{
    const QStringList header = {QStringLiteral("port"),        QStringLiteral("ID"),
                                QStringLiteral("result"),      QStringLiteral("seconds"),
                                QStringLiteral("bytes/s"),     QStringLiteral("resends"),
                                QStringLiteral("app version"), QStringLiteral("reason")};
    const bool anyFailed =
        std::any_of(records.begin(), records.end(), [](const FlashRecord &record) { return !record.ok(); });
    std::vector<QStringList> rows = {anyFailed ? header : header.mid(0, header.size() - 1)};
    for (const FlashRecord &record : records) {
        rows.push_back(
            {record.port, ReplyText::deviceIdText(record.id), FlashRecord::resultText(record.result),
             QString::number(record.seconds, 'f', 2), QString::number(record.bytesPerSecond(), 'f', 0),
             QString::number(record.resends),
             QStringLiteral("%1 -> %2")
                 .arg(FlashRecord::versionText(record.appBefore), FlashRecord::versionText(record.appAfter)),
             record.ok() ? QString() : record.reason});
    }
    // Numbers stand right-aligned, texts left-aligned; the last column is not padded.
    const std::vector<bool> numeric = {false, false, false, true, true, true, false, false};
    // The widest cell of each column, header included.
    std::vector<int> widths(header.size(), 0);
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
            // A positive width right-aligns numbers; a negative one left-aligns text.
            line += last ? row.at(column)
                         : QStringLiteral("%1").arg(row.at(column),
                                                    numeric[column] ? widths[column] : -widths[column]);
        }
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

// The first failing record in the given order decides; no records, or all ok, give success.
int StationReport::exitCode(const std::vector<FlashRecord> &records)
{
    for (const FlashRecord &record : records) {
        if (!record.ok())
            return record.exitCode();
    }
    return ExitCode::kSuccess;
}
