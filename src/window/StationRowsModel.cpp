/*
 * A flat table model over a FlashStation's records: one row per (line, record index), found both
 * ways through m_rows and m_rowOf. Every displayed column but progress and state is read from the
 * station's record on each call, so the model keeps only bytes, percent and phase. m_flashing
 * holds, per line, the row whose transfer is under way, so that progress and portWaited, which
 * know only the line, reach their row. The station's signals drive addRecord, upgradeStarted,
 * progress, recordFinished and portWaited, each of which emits dataChanged for the columns it
 * touched.
 */
#include "window/StationRowsModel.h"

#include <QFileInfo>

#include "protocol/ReplyText.h"
#include "station/FlashStation.h"

// Rebuilds everything inside a model reset: the station's existing records, line by line and in
// record order. A null station leaves zero rows, and recordOf is never reached without a station.
void StationRowsModel::setStation(const FlashStation *station)
{
    beginResetModel();
    m_station = station;
    m_rows.clear();
    m_rowOf.clear();
    m_flashing.clear();
    if (m_station != nullptr) {
        for (int line = 0; line < m_station->ports().size(); ++line) {
            const int records = static_cast<int>(m_station->line(line).records().size());
            for (int index = 0; index < records; ++index) {
                m_rowOf[{line, index}] = static_cast<int>(m_rows.size());
                m_rows.push_back(Row{line, index});
            }
        }
    }
    endResetModel();
}

// A record already listed, such as one present when setStation ran, is ignored. New rows go at the
// end, so later records do not stay grouped by line.
void StationRowsModel::addRecord(int line, int index)
{
    if (m_rowOf.count({line, index}) != 0)
        return;
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rowOf[{line, index}] = row;
    m_rows.push_back(Row{line, index});
    endInsertRows();
}

// Also serves a restarted upgrade: bytes and percent go back to 0 and the row becomes its line's
// transfer. Records without a row are ignored. Cpu to Reason covers every column but the line and
// the ID.
void StationRowsModel::upgradeStarted(int line, int index)
{
    const int row = rowOf(line, index);
    if (row < 0)
        return;
    m_flashing[line] = row;
    Row &entry = m_rows[static_cast<std::size_t>(row)];
    entry.bytes = 0;
    entry.percent = 0;
    entry.phase = Phase::Flashing;
    changed(row, Cpu, Reason);
}

// Ignored unless a transfer runs on the line. 50000 of a 200000-byte image gives 25; an image size
// of 0 gives 0.
void StationRowsModel::progress(int line, quint64 bytes)
{
    const auto flashing = m_flashing.find(line);
    if (flashing == m_flashing.end())
        return;
    Row &entry = m_rows[static_cast<std::size_t>(flashing->second)];
    entry.bytes = bytes;
    const quint64 size = recordOf(entry).imageSize;
    const int percent = size == 0 ? 0 : static_cast<int>(bytes * 100 / size);
    // A repaint per percent, not per chunk: eight lines at once stay cheap to show.
    if (percent == entry.percent)
        return;
    entry.percent = percent;
    changed(flashing->second, Progress, Progress);
}

// An Ok result shows 100; any other result shows the share its record says was sent, and keeps the
// last percent when the image size is 0. The line's transfer entry is dropped only when it is this
// row, so one already started for the next record stays.
void StationRowsModel::recordFinished(int line, int index)
{
    const int row = rowOf(line, index);
    if (row < 0)
        return;
    Row &entry = m_rows[static_cast<std::size_t>(row)];
    entry.phase = Phase::Done;
    const FlashRecord &record = recordOf(entry);
    entry.bytes = record.bytes;
    if (record.result == FlashRecord::Result::Ok)
        entry.percent = 100;
    else if (record.imageSize != 0)
        entry.percent = static_cast<int>(record.bytes * 100 / record.imageSize);
    const auto flashing = m_flashing.find(line);
    if (flashing != m_flashing.end() && flashing->second == row)
        m_flashing.erase(flashing);
    changed(row, Cpu, Reason);
}

// Only the transfer under way on that line changes, and only its state column.
void StationRowsModel::portWaited(int line, bool waiting)
{
    const auto flashing = m_flashing.find(line);
    if (flashing == m_flashing.end())
        return;
    m_rows[static_cast<std::size_t>(flashing->second)].phase = waiting ? Phase::PortAway : Phase::Flashing;
    changed(flashing->second, State, State);
}

int StationRowsModel::rowOf(int line, int index) const
{
    const auto found = m_rowOf.find({line, index});
    return found == m_rowOf.end() ? -1 : found->second;
}

// Pending has no text: the result column stays empty until the record ends.
QString StationRowsModel::resultText(FlashRecord::Result result)
{
    switch (result) {
    case FlashRecord::Result::Pending:
        return QString();
    case FlashRecord::Result::Ok:
        return tr("成功");
    case FlashRecord::Result::Current:
        return tr("已是最新");
    case FlashRecord::Result::Refused:
        return tr("被拒绝");
    case FlashRecord::Result::NoAnswer:
        return tr("无应答");
    case FlashRecord::Result::WrongVersion:
        return tr("版本不符");
    case FlashRecord::Result::PortLost:
        return tr("端口丢失");
    case FlashRecord::Result::PortError:
        return tr("端口打不开");
    case FlashRecord::Result::NotTried:
        return tr("未尝试");
    case FlashRecord::Result::ImageError:
        return tr("固件出错");
    case FlashRecord::Result::Interrupted:
        return tr("已中断");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

int StationRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StationRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The percent role feeds the progress delegate. Tooltips give the whole reason and, on the line
// column, the port with the image's file name; every other role except display is empty.
QVariant StationRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &row = m_rows[static_cast<std::size_t>(index.row())];
    const FlashRecord &record = recordOf(row);
    if (role == kPercentRole && index.column() == Progress)
        return row.percent;
    if (role == Qt::ToolTipRole && index.column() == Reason)
        return record.reason;
    if (role == Qt::ToolTipRole && index.column() == Line)
        return QStringLiteral("%1\n%2").arg(record.port, QFileInfo(record.imagePath).fileName());
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Line:
        return record.port;
    case Id:
        return ReplyText::deviceIdText(record.id);
    case Cpu:
        return FlashRecord::cpuIdText(record.cpuId);
    case Progress:
        return QStringLiteral("%1 %").arg(row.percent);
    case State:
        return stateText(row);
    case Result:
        return resultText(record.result);
    case Reason:
        return record.reason;
    default:
        return {};
    }
}

QVariant StationRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Line:
        return tr("线路");
    case Id:
        return tr("ID");
    case Cpu:
        return tr("CPU 标识");
    case Progress:
        return tr("进度");
    case State:
        return tr("状态");
    case Result:
        return tr("结果");
    case Reason:
        return tr("原因");
    default:
        return {};
    }
}

// Needs a station: rows exist only while one is set.
const FlashRecord &StationRowsModel::recordOf(const Row &row) const
{
    return m_station->record(row.line, row.index);
}

QString StationRowsModel::stateText(const Row &row) const
{
    switch (row.phase) {
    case Phase::Waiting:
        return tr("等待");
    case Phase::Flashing:
        return tr("升级中");
    case Phase::PortAway:
        return tr("等待端口");
    case Phase::Done:
        return tr("结束");
    }
    return QString();
}

// One signal spans every column from first to last of the row.
void StationRowsModel::changed(int row, Column first, Column last)
{
    emit dataChanged(index(row, first), index(row, last));
}
