/*
 * A form row (port box, ID field, add, remove and line-image buttons) sits over a four-column
 * table with one row per line. Rows come from addFromForm or openPlan, both through addLine, which
 * creates every cell of a row. jobs() checks each row, writes a red status into each row at fault,
 * and hands back the controllers only when no row is at fault; savePlan writes through it. The
 * port box is fed by portDiscovered and portRemoved, which key each entry by its port name in the
 * item data and show its friendly name. setEditable locks both the form and the table while a run
 * goes on.
 */
#include "window/StationLinesTable.h"

#include <map>
#include <set>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "files/PathText.h"
#include "link/SerialManager.h"

namespace {

// Status text of a row at fault; setStatus without a fault puts back the default brush.
const QColor kFaultColour(0xC0, 0x00, 0x00);

} // namespace

StationLinesTable::StationLinesTable(QWidget *parent) : QWidget(parent)
{
    m_port = new QComboBox(this);
    m_port->setObjectName(QStringLiteral("LinePort_ComboBox"));
    // A network line is typed in: "tcp://HOST:PORT".
    m_port->setEditable(true);
    // Typed text never becomes an entry, so the list holds only announced ports, each with its
    // name as data, which addFromForm relies on.
    m_port->setInsertPolicy(QComboBox::NoInsert);
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Sixteen characters keep the box wide enough for a typed network line even while the list is
    // empty.
    m_port->setMinimumContentsLength(16);
    m_ids = new QLineEdit(this);
    m_ids->setObjectName(QStringLiteral("LineIds_LineEdit"));
    m_ids->setPlaceholderText(tr("如 1, 2, 5-8"));
    m_add = new QPushButton(tr("添加线路"), this);
    m_add->setObjectName(QStringLiteral("AddLine_PushButton"));
    m_remove = new QPushButton(tr("删除线路"), this);
    m_remove->setObjectName(QStringLiteral("RemoveLine_PushButton"));
    m_lineImage = new QPushButton(tr("本线路固件…"), this);
    m_lineImage->setObjectName(QStringLiteral("LineImage_PushButton"));

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("Lines_TableWidget"));
    m_table->setHorizontalHeaderLabels({tr("端口"), tr("控制器 ID"), tr("固件"), tr("状态")});
    // The image column may be left empty per row; the tooltip tells the user what an empty cell
    // means.
    m_table->horizontalHeaderItem(Image)->setToolTip(tr("空着的线路用全部线路的固件"));
    m_table->setColumnWidth(Port, 200);
    m_table->setColumnWidth(Ids, 120);
    m_table->setColumnWidth(Image, 220);
    // Room for the header, four rows and a small margin, so four lines show without scrolling: a
    // 25 px header and 30 px rows give 25 + 120 + 4 = 149 px.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height() +
                              4 * m_table->verticalHeader()->defaultSectionSize() + 4);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);

    auto *form = new QHBoxLayout;
    auto *portLabel = new QLabel(tr("端口"), this);
    portLabel->setBuddy(m_port);
    auto *idsLabel = new QLabel(tr("控制器 ID"), this);
    idsLabel->setBuddy(m_ids);
    // A label's last letter may reach a pixel past its advance; the row squeezes labels first.
    for (QLabel *label : {portLabel, idsLabel}) {
        label->setContentsMargins(0, 0, 2, 0);
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    form->addWidget(portLabel);
    // Stretch 2 against the IDs field's 1: the port box takes two thirds of the spare width, a
    // network line being longer than an ID list.
    form->addWidget(m_port, 2);
    form->addWidget(idsLabel);
    form->addWidget(m_ids, 1);
    form->addWidget(m_add);
    form->addWidget(m_remove);
    form->addWidget(m_lineImage);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addWidget(m_table);

    connect(m_add, &QPushButton::clicked, this, &StationLinesTable::addFromForm);
    // Enter in the ID field adds the line as the button does.
    connect(m_ids, &QLineEdit::returnPressed, this, &StationLinesTable::addFromForm);
    connect(m_remove, &QPushButton::clicked, this, &StationLinesTable::removeSelected);
    connect(m_lineImage, &QPushButton::clicked, this, &StationLinesTable::chooseLineImage);
}

// Appends a row and fills all four cells, so later item() calls on this row always find an item.
// An empty image stays empty, which imageOf reads as "use the image for all lines".
void StationLinesTable::addLine(const QString &port, const QString &ids, const QString &image)
{
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    setCell(row, Port, port);
    setCell(row, Ids, ids);
    setCell(row, Image, image.isEmpty() ? QString() : QDir::toNativeSeparators(image));
    setCell(row, Status, QString());
    // Without ItemIsEditable the status cell stays read-only while the other cells can be edited
    // by double-click.
    m_table->item(row, Status)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

int StationLinesTable::lineCount() const
{
    return m_table->rowCount();
}

// Trimmed, so a port typed with spaces around it matches its list entry and its identity in
// jobs(); empty when the row has no port item.
QString StationLinesTable::port(int row) const
{
    const QTableWidgetItem *item = m_table->item(row, Port);
    return item != nullptr ? item->text().trimmed() : QString();
}

// Reuses the cell's item when there is one; the tooltip repeats the text so a long path or status,
// cut off by the column, can still be read whole.
void StationLinesTable::setCell(int row, Column column, const QString &text)
{
    QTableWidgetItem *item = m_table->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        m_table->setItem(row, column, item);
    }
    item->setText(text);
    item->setToolTip(text);
}

// Every earlier status is cleared first, so only this check's faults show. Per row the first
// failed check wins: port, then IDs, then image, then a port already taken by an earlier row. Each
// valid row adds one job per ID, rows in table order.
bool StationLinesTable::jobs(const QString &imageForAll, std::vector<FlashJob> *jobs, QString *problem)
{
    jobs->clear();
    clearStatuses();
    if (lineCount() == 0) {
        *problem = tr("没有线路：先选端口、填控制器 ID，再按“添加线路”。");
        return false;
    }
    int faults = 0;
    std::map<QString, int> rowOfPort;
    for (int row = 0; row < lineCount(); ++row) {
        const QString port = this->port(row);
        const QString path = imageOf(row, imageForAll);
        std::vector<uint8_t> ids;
        QString reason;
        if (port.isEmpty()) {
            setStatus(row, tr("没有端口"), true);
        } else if (!FlashPlan::parseIds(m_table->item(row, Ids)->text(), &ids, &reason)) {
            setStatus(row, tr("控制器 ID：%1").arg(reason), true);
        } else if (path.isEmpty()) {
            setStatus(row, tr("没有固件：选一个全部线路的固件，或本线路的固件"), true);
        } else {
            const auto [known, isNew] = rowOfPort.emplace(SerialManager::portIdentity(port), row);
            if (isNew) {
                for (const uint8_t id : ids)
                    jobs->push_back(FlashJob{port, id, path});
                // A valid row skips the fault count below.
                continue;
            }
            setStatus(row, tr("端口与第 %1 行相同：每个端口只能有一条线路").arg(known->second + 1), true);
        }
        ++faults;
    }
    if (faults == 0)
        return true;
    // Jobs from the valid rows are dropped too: a caller gets every controller or none.
    jobs->clear();
    *problem = tr("有 %n 条线路填得不对，见其状态。", nullptr, faults);
    return false;
}

// problem is "path: reason", so a row is marked when its resolved image path, followed by a colon,
// starts the text. A fault in the image for all lines marks every row that has no image of its
// own.
void StationLinesTable::markImage(const QString &imageForAll, const QString &problem)
{
    for (int row = 0; row < lineCount(); ++row) {
        const QString path = imageOf(row, imageForAll);
        if (!path.isEmpty() && problem.startsWith(path + QLatin1Char(':')))
            setStatus(row, problem, true);
    }
}

// The row's own cell wins over imageForAll. The chosen path is made absolute against the current
// directory and cleaned: "fw\a.bin" with the current directory C:/work gives "C:/work/fw/a.bin".
QString StationLinesTable::imageOf(int row, const QString &imageForAll) const
{
    const QString own = m_table->item(row, Image)->text().trimmed();
    const QString path = own.isEmpty() ? imageForAll.trimmed() : own;
    return path.isEmpty()
               ? QString()
               : QDir::cleanPath(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
}

// The plan is read and checked before the table is touched. Its jobs are grouped by port identity
// into lines, in the order each port first appears, each line's IDs in job order. Jobs (COM3, 1,
// a), (COM4, 2, a), (COM3, 5, a) give rows "COM3 / 1, 5" and "COM4 / 2", with a as the image for
// all lines and both image cells empty.
bool StationLinesTable::openPlan(const QString &path, QString *imageForAll, QString *problem)
{
    std::vector<FlashJob> jobs;
    QString reason;
    if (!FlashPlan::read(path, &jobs, &reason) || !FlashPlan::check(jobs, &reason)) {
        *problem = PathText::withReason(path, reason);
        return false;
    }
    // Each line takes one image here: the plan's lines, in the order they first appear.
    struct Line
    {
        QString port;
        QStringList ids;
        QString image;
    };
    std::vector<Line> lines;
    std::map<QString, std::size_t> lineOf;
    std::set<QString> images;
    for (const FlashJob &job : jobs) {
        // The index a new line will take is lines.size() before the push below, so known->second
        // is right for new and known ports alike.
        const auto [known, isNew] = lineOf.emplace(SerialManager::portIdentity(job.port), lines.size());
        if (isNew)
            lines.push_back(Line{job.port, {}, job.imagePath});
        Line &line = lines[known->second];
        // A row holds one image, so a port whose controllers take different images cannot be shown
        // and the whole plan is refused.
        if (line.image != job.imagePath) {
            *problem = PathText::withReason(
                path, tr("端口 %1 的控制器用了不同的固件；这里每条线路用一个固件").arg(job.port));
            return false;
        }
        line.ids << QString::number(job.id);
        images.insert(job.imagePath);
    }
    // Rows are replaced only once every job has been grouped, so a refused plan leaves them as
    // they were.
    m_table->setRowCount(0);
    // With several images every row carries its own and the image for all lines is cleared.
    const bool oneImage = images.size() == 1;
    *imageForAll = oneImage ? QDir::toNativeSeparators(*images.begin()) : QString();
    for (const Line &line : lines)
        addLine(line.port, line.ids.join(QStringLiteral(", ")), oneImage ? QString() : line.image);
    return true;
}

// Goes through jobs(), so a form that could not run is not saved either, and its faulty rows get
// their statuses. The file holds one entry per controller, not per row.
bool StationLinesTable::savePlan(const QString &path, const QString &imageForAll, QString *problem)
{
    std::vector<FlashJob> jobs;
    if (!this->jobs(imageForAll, &jobs, problem))
        return false;
    QString reason;
    if (FlashPlan::write(jobs, path, &reason))
        return true;
    *problem = PathText::withReason(path, reason);
    return false;
}

void StationLinesTable::setStatus(int row, const QString &text, bool fault)
{
    setCell(row, Status, text);
    m_table->item(row, Status)->setForeground(fault ? QBrush(kFaultColour) : QBrush());
}

// Also resets each status colour, since setStatus without a fault clears the brush.
void StationLinesTable::clearStatuses()
{
    for (int row = 0; row < lineCount(); ++row)
        setStatus(row, QString());
}

void StationLinesTable::setEditable(bool editable)
{
    for (QWidget *widget :
         {static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_ids), static_cast<QWidget *>(m_add),
          static_cast<QWidget *>(m_remove), static_cast<QWidget *>(m_lineImage)})
        widget->setEnabled(editable);
    // The table's cells follow the form: no edit trigger during a run.
    m_table->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                      : QAbstractItemView::NoEditTriggers);
}

// A port announced twice is listed once.
void StationLinesTable::portDiscovered(const PortInfo &info)
{
    if (m_port->findData(info.portName) < 0)
        m_port->addItem(info.friendlyName, info.portName);
}

void StationLinesTable::portRemoved(const PortInfo &info)
{
    const int index = m_port->findData(info.portName);
    if (index >= 0)
        m_port->removeItem(index);
}

// A chosen entry shows its friendly name, so text that matches an entry is swapped for that
// entry's port name. Other text counts as a typed port, trimmed. The IDs are parsed and stored in
// the form idsText gives back; the row gets no image of its own. The empty problem at the end
// clears an earlier message.
void StationLinesTable::addFromForm()
{
    // An entry of the list is its port's name; anything typed is taken as it stands.
    const int index = m_port->findText(m_port->currentText());
    const QString port = index >= 0 ? m_port->itemData(index).toString() : m_port->currentText().trimmed();
    if (port.isEmpty()) {
        emit problem(tr("先选一个端口（或输入 tcp://主机:端口）。"));
        return;
    }
    std::vector<uint8_t> ids;
    QString reason;
    if (!FlashPlan::parseIds(m_ids->text(), &ids, &reason)) {
        emit problem(tr("控制器 ID：%1").arg(reason));
        return;
    }
    addLine(port, FlashPlan::idsText(ids));
    emit problem(QString());
}

// Rows are removed one at a time, starting from the end of the selection list; each removal shifts
// up the rows below it.
void StationLinesTable::removeSelected()
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        m_table->removeRow(row->row());
}

void StationLinesTable::chooseLineImage()
{
    // Needs a current row; the dialog's Cancel leaves the row's image as it was.
    const int row = m_table->currentRow();
    if (row < 0) {
        emit problem(tr("先在表中选一条线路。"));
        return;
    }
    const QString path = QFileDialog::getOpenFileName(this, tr("本线路的固件"), QString(),
                                                      tr("固件 (*.bin *.enc);;所有文件 (*)"));
    if (!path.isEmpty())
        setCell(row, Image, QDir::toNativeSeparators(path));
}
