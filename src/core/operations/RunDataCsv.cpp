/*
 * Turns run samples into CSV text and writes it through OutputFile. There are two ways: row by row
 * during a run (open, then append, then finish), or all at once from a sample store with save.
 * Every row follows header's columns: UTC time with milliseconds, elapsed milliseconds, the
 * set-point's loop name and value, then each run-data field.
 */
#include "operations/RunDataCsv.h"

#include <QDateTime>

#include "operations/RunSampleStore.h"

const char *RunDataCsv::header()
{
    return "time,elapsed_ms,mode,setpoint,ID,station,valtage,ecurrent,temperature,rollspeed,signal,ovaltage,"
           "recode";
}

QString RunDataCsv::row(const RunSample &sample)
{
    // The first four columns come from the sample itself; the run-data fields follow in index
    // order, RunData::kFieldCount of them.
    QStringList fields = {QDateTime::fromMSecsSinceEpoch(sample.utcMs, Qt::UTC).toString(Qt::ISODateWithMs),
                          QString::number(sample.elapsedMs), QString::fromLatin1(sample.setPoint.loopName()),
                          QString::number(sample.setPoint.value)};
    for (std::size_t field = 0; field < RunData::kFieldCount; ++field)
        fields << QString::number(sample.data.fieldValue(field));
    return fields.join(QLatin1Char(','));
}

bool RunDataCsv::open(const QString &path, QString *error)
{
    m_rows = 0;
    m_file = std::make_unique<OutputFile>(path);
    // The open or the header write may fail; the reason is read from the file before it is
    // released.
    if (m_file->open() && m_file->write(QByteArray(header()) + '\n'))
        return true;
    *error = m_file->errorString();
    m_file.reset();
    return false;
}

bool RunDataCsv::append(const RunSample &sample)
{
    // Before open or after finish there is no file, so the row is refused without writing.
    if (!m_file || !m_file->write(row(sample).toUtf8() + '\n'))
        return false;
    ++m_rows;
    return true;
}

bool RunDataCsv::finish(QString *error)
{
    if (!m_file)
        return true;
    // With no row appended, commit is skipped, so a run without samples never puts the header-only
    // file in place.
    const bool done = m_rows == 0 || m_file->commit();
    if (!done)
        *error = m_file->errorString();
    m_file.reset();
    return done;
}

bool RunDataCsv::save(const QString &path, const RunSampleStore &store, QString *error)
{
    OutputFile file(path);
    if (!file.open()) {
        *error = file.errorString();
        return false;
    }
    QByteArray text = QByteArray(header()) + '\n';
    for (std::size_t i = 0; i < store.size(); ++i) {
        text += row(store.at(i)).toUtf8();
        text += '\n';
        // Text goes out in chunks of about 64 KiB, so a full store of 65 536 rows is not built up
        // as one string.
        if (text.size() >= 65536) {
            if (!file.write(text))
                break;
            text.clear();
        }
    }
    if (!file.write(text) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
