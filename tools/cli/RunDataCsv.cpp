/*
 * Writes run data as CSV. header() and row() build the text, and open() truncates the file and
 * writes the header. append() stamps each row with the current UTC time and flushes it at once.
 */
#include "RunDataCsv.h"

#include <QDateTime>

const char *RunDataCsv::header()
{
    // The column order must match the order of the fields in row().
    return "time,elapsed_ms,mode,setpoint,ID,station,valtage,ecurrent,temperature,rollspeed,signal,ovaltage,"
           "recode";
}

QString RunDataCsv::row(const QString &time, qint64 elapsedMs, const SetPoint &setPoint, const RunData &data)
{
    // Only the kSpeedLoop bit decides the mode: set gives "speed", clear gives "current", whatever
    // other bits hold.
    const QString mode =
        (setPoint.mode & SetPoint::kSpeedLoop) ? QStringLiteral("speed") : QStringLiteral("current");
    QStringList fields = {time,
                          QString::number(elapsedMs),
                          mode,
                          QString::number(setPoint.value),
                          QString::number(data.id),
                          QString::number(data.station),
                          QString::number(data.valtage),
                          QString::number(data.ecurrent),
                          QString::number(data.temperature),
                          QString::number(data.rollspeed),
                          QString::number(data.signal),
                          QString::number(data.ovaltage),
                          QString::number(data.recode)};
    return fields.join(QLatin1Char(','));
}

bool RunDataCsv::open(const QString &path, QString *error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        *error = m_file.errorString();
        return false;
    }
    const QByteArray line = QByteArray(header()) + '\n';
    // A short write or a failed flush counts as a failure, so a header that was only partly
    // written is reported.
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

bool RunDataCsv::append(qint64 elapsedMs, const SetPoint &setPoint, const RunData &data)
{
    // ISODateWithMs keeps milliseconds, so rows within the same second stay apart.
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QByteArray line = row(time, elapsedMs, setPoint, data).toUtf8() + '\n';
    // False on a short write or a failed flush; errorString() then tells why.
    return m_file.write(line) == line.size() && m_file.flush();
}
