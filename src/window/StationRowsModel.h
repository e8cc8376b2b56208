#pragma once

#include <map>
#include <utility>
#include <vector>

#include <QAbstractTableModel>

#include "station/FlashRecord.h"

class FlashStation;

// The station window's rows: one per controller of a run, as its station tells of them (a
// hands-free line adds a row for each result), with the live state the records do not keep: how
// far its transfer is, and whether its line waits for the port. Every other column is read from
// the station's own record.
class StationRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        Line,
        Id,
        Cpu,
        Progress,
        State,
        Result,
        Reason,
        ColumnCount
    };
    // The progress column's role: the transfer's share done, 0 to 100.
    static constexpr int kPercentRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    // A run's station (started: its lines hold their records); null empties the table.
    void setStation(const FlashStation *station);

    void addRecord(int line, int index);
    void upgradeStarted(int line, int index);
    void progress(int line, quint64 bytes);
    void recordFinished(int line, int index);
    // The line's port went away and is waited for, or came back.
    void portWaited(int line, bool waiting);

    // The model row of a line's record; -1 when it has none.
    int rowOf(int line, int index) const;

    // The result as the window says it ("成功", "无应答", ...).
    static QString resultText(FlashRecord::Result result);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    enum class Phase
    {
        Waiting,
        Flashing,
        PortAway,
        Done,
    };
    struct Row
    {
        int line = 0;
        int index = 0;
        quint64 bytes = 0;
        int percent = 0;
        Phase phase = Phase::Waiting;
    };

    const FlashRecord &recordOf(const Row &row) const;
    QString stateText(const Row &row) const;
    void changed(int row, Column first, Column last);

    const FlashStation *m_station = nullptr;
    std::vector<Row> m_rows;
    std::map<std::pair<int, int>, int> m_rowOf;
    std::map<int, int> m_flashing; // line -> model row of its transfer
};
