#pragma once

#include <vector>

#include <QWidget>

#include "link/PortInfo.h"
#include "station/FlashPlan.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The station window's lines: a port from the live port list (or a network line typed in), its
// controller IDs, and its own image or none (then the image for all lines). One row per line; a
// plan file opens into rows and rows save as one. Each row has a status cell for what went wrong
// with it (its IDs, its image, its port) and what its line does during a run.
//
// The station's rules stay the station's: this is only the form, and jobs() turns it into the
// controllers the station is given, in row order (so a station's line N is row N).
class StationLinesTable : public QWidget
{
    Q_OBJECT

public:
    enum Column
    {
        Port,
        Ids,
        Image,
        Status,
        ColumnCount
    };

    explicit StationLinesTable(QWidget *parent = nullptr);

    void addLine(const QString &port, const QString &ids, const QString &image = QString());
    int lineCount() const;
    QString port(int row) const;

    // The controllers of every line, imageForAll where a line names no image of its own. False
    // with *problem when the form cannot be run (no line, a port or IDs missing or wrong, no
    // image, the same port on two lines): the rows at fault say why in their status.
    bool jobs(const QString &imageForAll, std::vector<FlashJob> *jobs, QString *problem);
    // Marks the rows whose image (or imageForAll) problem names ("path: reason") as at fault.
    void markImage(const QString &imageForAll, const QString &problem);

    // Replaces the rows with a plan file's lines; *imageForAll is set when every line takes one
    // image. False with *problem, the rows as they were.
    bool openPlan(const QString &path, QString *imageForAll, QString *problem);
    bool savePlan(const QString &path, const QString &imageForAll, QString *problem);

    void setStatus(int row, const QString &text, bool fault = false);
    void clearStatuses();
    // While a run goes on the lines cannot be changed.
    void setEditable(bool editable);

    QComboBox *portBox() const { return m_port; }
    QLineEdit *idsEdit() const { return m_ids; }
    QTableWidget *table() const { return m_table; }

public slots:
    void portDiscovered(const PortInfo &info);
    void portRemoved(const PortInfo &info);
    void addFromForm();
    void removeSelected();
    // Asks for an image of the selected line's own.
    void chooseLineImage();

signals:
    // The form's own problems (a plan that does not open or save), for the window to show.
    void problem(const QString &text);

private:
    void setCell(int row, Column column, const QString &text);
    // The image of a row as an absolute path: its own, else imageForAll; empty when neither.
    QString imageOf(int row, const QString &imageForAll) const;

    QComboBox *m_port = nullptr;
    QLineEdit *m_ids = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_remove = nullptr;
    QPushButton *m_lineImage = nullptr;
};
