#include "operations/RunDataCsv.h"

#include <QDateTime>
#include <QSaveFile>

#include "operations/RunSampleStore.h"

const char *RunDataCsv::header()
{
    return "time,elapsed_ms,mode,setpoint,ID,station,valtage,ecurrent,temperature,rollspeed,signal,ovaltage,"
           "recode";
}

QString RunDataCsv::row(const RunSample &sample)
{
    QStringList fields = {QDateTime::fromMSecsSinceEpoch(sample.utcMs, Qt::UTC).toString(Qt::ISODateWithMs),
                          QString::number(sample.elapsedMs), QString::fromLatin1(sample.setPoint.loopName()),
                          QString::number(sample.setPoint.value)};
    for (std::size_t field = 0; field < RunData::kFieldCount; ++field)
        fields << QString::number(sample.data.fieldValue(field));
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
    if (m_file.write(line) != line.size() || !m_file.flush()) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

bool RunDataCsv::append(const RunSample &sample)
{
    const QByteArray line = row(sample).toUtf8() + '\n';
    return m_file.write(line) == line.size() && m_file.flush();
}

bool RunDataCsv::save(const QString &path, const RunSampleStore &store, QString *error)
{
    // Written beside the target and renamed over it at the end: an earlier file of that name
    // stays whole until the new one is.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = file.errorString();
        return false;
    }
    QByteArray text = QByteArray(header()) + '\n';
    for (std::size_t i = 0; i < store.size(); ++i) {
        text += row(store.at(i)).toUtf8();
        text += '\n';
        if (text.size() >= 65536) {
            if (file.write(text) != text.size())
                break;
            text.clear();
        }
    }
    if (file.write(text) != text.size() || !file.commit()) {
        *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}
