/*
 * A separate window that turns a lines table and a few options into a FlashStation run, starts and
 * stops it, and shows it. start() builds the setup through setupOf, prepares a new station,
 * connects its signals, then starts it and points the rows model at it. The station's signals then
 * feed the rows model, the lines' status cells, the counts label and the announcement label;
 * onFinished writes the report and closes the window when a close waits for it. Closing during a
 * run asks first, while destroying the window stops the run and waits for its lines to end.
 */
#include "window/StationWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "link/PortEnumerator.h"
#include "link/PortOpenFailure.h"
#include "protocol/ReplyText.h"
#include "station/FlashStation.h"
#include "window/PortHolderText.h"
#include "window/ProgressDelegate.h"
#include "window/StationLinesTable.h"
#include "window/StationRowsModel.h"

namespace {

const QString kFaultStyle = QStringLiteral("color: #c00000;");

// How long finish() lets the lines end: every frame has its deadline, so they end well before.
constexpr int kFinishLimitMs = 30000;

} // namespace

// Reply timeout and resends start at the driver's defaults until setLineTiming changes them.
StationWindow::StationWindow(PortEnumerator *enumerator, QWidget *parent)
    : QWidget(parent, Qt::Window), m_replyTimeoutMs(UpgradeDriver::kDefaultReplyTimeoutMs),
      m_maxResends(UpgradeDriver::kDefaultMaxResends)
{
    setObjectName(QStringLiteral("StationWindow"));
    setWindowTitle(tr("批量升级 - ZovizOdazododezor"));
    setWindowIcon(QIcon(QStringLiteral(":/Configurator.ico")));
    buildForm();

    // Without a given enumerator the system's is used; either way the window becomes its parent.
    m_enumerator = enumerator != nullptr ? enumerator : PortEnumerator::createSystemEnumerator();
    m_enumerator->setParent(this);
    m_enumerator->setUpNotifications();
    connect(m_enumerator, &PortEnumerator::deviceDiscovered, m_lines, &StationLinesTable::portDiscovered);
    connect(m_enumerator, &PortEnumerator::deviceRemoved, m_lines, &StationLinesTable::portRemoved);
    // The ports already present are listed after the signals are connected, so one that arrives in
    // between is not missed; portDiscovered lists it once.
    for (const PortInfo &port : m_enumerator->getPorts())
        m_lines->portDiscovered(port);
    // Sets each control's starting enablement and hides the empty problem label.
    setRunning(false);
    updateCounts();
    showProblem(QString());
}

StationWindow::~StationWindow()
{
    // Returns at once when nothing runs.
    finish(QStringLiteral("the station window was closed"));
}

void StationWindow::buildForm()
{
    m_lines = new StationLinesTable(this);
    connect(m_lines, &StationLinesTable::problem, this, &StationWindow::showProblem);
    auto *openPlan = new QPushButton(tr("打开计划…"), this);
    openPlan->setObjectName(QStringLiteral("OpenPlan_PushButton"));
    auto *savePlan = new QPushButton(tr("保存计划…"), this);
    savePlan->setObjectName(QStringLiteral("SavePlan_PushButton"));
    connect(openPlan, &QPushButton::clicked, this, &StationWindow::openPlan);
    connect(savePlan, &QPushButton::clicked, this, &StationWindow::savePlan);

    m_image = new QLineEdit(this);
    m_image->setObjectName(QStringLiteral("Image_LineEdit"));
    m_image->setPlaceholderText(tr(".bin 或 .enc"));
    auto *browse = new QPushButton(tr("浏览…"), this);
    browse->setObjectName(QStringLiteral("Image_PushButton"));
    // The image for all lines is picked from a file dialog; Cancel leaves the field as it was.
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("全部线路的固件"), QString(),
                                                          tr("固件 (*.bin *.enc);;所有文件 (*)"));
        if (!path.isEmpty())
            m_image->setText(QDir::toNativeSeparators(path));
    });
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(m_image, 1);
    imageRow->addWidget(browse);

    auto *linesBox = new QGroupBox(tr("线路"), this);
    auto *linesLayout = new QVBoxLayout(linesBox);
    linesLayout->addWidget(m_lines);
    auto *planRow = new QHBoxLayout;
    auto *imageLabel = new QLabel(tr("全部线路的固件"), this);
    imageLabel->setBuddy(m_image);
    planRow->addWidget(imageLabel);
    planRow->addLayout(imageRow, 1);
    planRow->addWidget(openPlan);
    planRow->addWidget(savePlan);
    linesLayout->addLayout(planRow);

    m_expected = new QLineEdit(this);
    m_expected->setObjectName(QStringLiteral("ExpectedVersion_LineEdit"));
    m_expected->setPlaceholderText(tr("如 2.4.0.0（可不填）"));
    m_skipCurrent = new QCheckBox(tr("跳过已是该版本的控制器"), this);
    m_skipCurrent->setObjectName(QStringLiteral("SkipCurrent_CheckBox"));
    // Skipping needs the version that counts as current.
    connect(m_expected, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Skipping is also kept off during a run, which is when Start is disabled.
        m_skipCurrent->setEnabled(!text.trimmed().isEmpty() && m_start->isEnabled());
    });
    m_handsFree = new QCheckBox(tr("免手动：插上即升级，直到按停止"), this);
    m_handsFree->setObjectName(QStringLiteral("HandsFree_CheckBox"));
    m_period = new QSpinBox(this);
    m_period->setObjectName(QStringLiteral("WatchPeriod_SpinBox"));
    // Query period of 100 ms to 10 s, in 100 ms steps.
    m_period->setRange(100, 10000);
    m_period->setSingleStep(100);
    m_period->setValue(WatchSettings::kDefaultPeriodMs);
    m_period->setSuffix(tr(" 毫秒"));
    m_retries = new QSpinBox(this);
    m_retries->setObjectName(QStringLiteral("WatchRetries_SpinBox"));
    m_retries->setRange(0, 10);
    m_retries->setValue(WatchRule::Settings::kDefaultRetries);
    m_portWait = new QSpinBox(this);
    m_portWait->setObjectName(QStringLiteral("PortWait_SpinBox"));
    // Seconds to wait for a lost port, up to ten minutes; setupOf turns them into milliseconds.
    m_portWait->setRange(0, 600);
    m_portWait->setValue(UpgradeDriver::kDefaultPortReturnTimeoutMs / 1000);
    m_portWait->setSuffix(tr(" 秒"));
    m_report = new QLineEdit(this);
    m_report->setObjectName(QStringLiteral("Report_LineEdit"));
    m_report->setPlaceholderText(tr("可不填；免手动时随时更新"));
    auto *reportBrowse = new QPushButton(tr("浏览…"), this);
    reportBrowse->setObjectName(QStringLiteral("Report_PushButton"));
    connect(reportBrowse, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("报告文件"), QString(), tr("报告 (*.json)"));
        if (!path.isEmpty())
            m_report->setText(QDir::toNativeSeparators(path));
    });
    // Period and retries apply only hands-free, so they follow its check box, starting off as it
    // starts unchecked.
    for (QSpinBox *box : {m_period, m_retries})
        connect(m_handsFree, &QCheckBox::toggled, box, &QWidget::setEnabled);
    m_period->setEnabled(false);
    m_retries->setEnabled(false);

    auto *options = new QGroupBox(tr("选项"), this);
    auto *form = new QFormLayout(options);
    auto *expectedRow = new QHBoxLayout;
    expectedRow->addWidget(m_expected, 1);
    expectedRow->addWidget(m_skipCurrent);
    form->addRow(tr("预期版本"), expectedRow);
    auto *watchRow = new QHBoxLayout;
    watchRow->addWidget(m_handsFree);
    watchRow->addWidget(new QLabel(tr("查询周期"), this));
    watchRow->addWidget(m_period);
    watchRow->addWidget(new QLabel(tr("失败重试"), this));
    watchRow->addWidget(m_retries);
    watchRow->addStretch(1);
    form->addRow(tr("自动"), watchRow);
    auto *waitRow = new QHBoxLayout;
    waitRow->addWidget(m_portWait);
    waitRow->addStretch(1);
    form->addRow(tr("端口丢失后等待"), waitRow);
    auto *reportRow = new QHBoxLayout;
    reportRow->addWidget(m_report, 1);
    reportRow->addWidget(reportBrowse);
    form->addRow(tr("报告文件"), reportRow);

    m_start = new QPushButton(tr("开始"), this);
    m_start->setObjectName(QStringLiteral("Start_PushButton"));
    m_stop = new QPushButton(tr("停止"), this);
    m_stop->setObjectName(QStringLiteral("Stop_PushButton"));
    m_saveReport = new QPushButton(tr("保存报告…"), this);
    m_saveReport->setObjectName(QStringLiteral("SaveReport_PushButton"));
    connect(m_start, &QPushButton::clicked, this, &StationWindow::start);
    connect(m_stop, &QPushButton::clicked, this, &StationWindow::stop);
    connect(m_saveReport, &QPushButton::clicked, this, &StationWindow::saveReport);
    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("Counts_Label"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_saveReport);
    buttons->addSpacing(12);
    buttons->addWidget(m_counts, 1);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("Problem_Label"));
    m_problem->setStyleSheet(kFaultStyle);
    m_problem->setWordWrap(true);
    m_problem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_announce = new QLabel(this);
    m_announce->setObjectName(QStringLiteral("Announce_Label"));
    m_announce->setWordWrap(true);

    m_rows = new StationRowsModel(this);
    m_rowsView = new QTableView(this);
    m_rowsView->setObjectName(QStringLiteral("Rows_TableView"));
    m_rowsView->setModel(m_rows);
    // The progress column is drawn from kPercentRole rather than the "N %" display text.
    m_rowsView->setItemDelegateForColumn(StationRowsModel::Progress,
                                         new ProgressDelegate(StationRowsModel::kPercentRole, m_rowsView));
    m_rowsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_rowsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rowsView->verticalHeader()->setVisible(false);
    m_rowsView->horizontalHeader()->setStretchLastSection(true);
    m_rowsView->setWordWrap(false);
    // Long port names and reasons keep both their ends in sight.
    m_rowsView->setTextElideMode(Qt::ElideMiddle);
    m_rowsView->setColumnWidth(StationRowsModel::Line, 160);
    m_rowsView->setColumnWidth(StationRowsModel::Id, 60);
    m_rowsView->setColumnWidth(StationRowsModel::Cpu, 110);
    m_rowsView->setColumnWidth(StationRowsModel::Progress, 120);

    // What would change the lines or the options under a run.
    m_lockedWhileRunning = {openPlan,    m_image,    browse,   m_expected,
                            m_handsFree, m_portWait, m_report, reportBrowse};

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(linesBox, 2);
    layout->addWidget(options);
    layout->addLayout(buttons);
    layout->addWidget(m_problem);
    layout->addWidget(m_announce);
    layout->addWidget(m_rowsView, 3);
    resize(900, 680);
}

// A finished station is kept after its run, for the counts and for saving its report.
bool StationWindow::isRunning() const
{
    return m_station != nullptr && !m_station->isFinished();
}

// Takes effect on the next start; a run under way keeps its own timing.
void StationWindow::setLineTiming(int replyTimeoutMs, int maxResends)
{
    m_replyTimeoutMs = replyTimeoutMs;
    m_maxResends = maxResends;
}

// Fills setup from the form; false, with the problem shown, when the lines or the expected version
// are wrong. The lines' faults are also written into their status cells by jobs().
bool StationWindow::setupOf(StationSetup *setup)
{
    QString problem;
    if (!m_lines->jobs(m_image->text(), &setup->jobs, &problem)) {
        showProblem(problem);
        return false;
    }
    const QString expected = m_expected->text().trimmed();
    if (!expected.isEmpty()) {
        uint32_t version = 0;
        if (!ReplyText::parseVersion(expected, version)) {
            showProblem(tr("预期版本“%1”不是 a.b.c.d 形式的版本号。").arg(expected));
            return false;
        }
        setup->line.expectedApp = version;
    }
    // Skipping needs an expected version even when the box was left checked.
    setup->line.skipCurrent = m_skipCurrent->isChecked() && setup->line.expectedApp.has_value();
    setup->line.replyTimeoutMs = m_replyTimeoutMs;
    setup->line.maxResends = m_maxResends;
    // 30 s in the box gives 30000 ms.
    setup->line.portWaitMs = m_portWait->value() * 1000;
    setup->reportPath = QDir::fromNativeSeparators(m_report->text().trimmed());
    setup->tool = QStringLiteral("zoviz");
    // Its ports are the station window's: the main window's form, here or in another process,
    // is refused them while the run has them, and told so.
    setup->line.holderRole = PortClaim::Role::StationWindow;
    // The running program's file name without path or extension, for the port holder's
    // description.
    setup->line.holderProgram = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // Without hands-free the setup's watch settings stay as StationSetup left them.
    if (m_handsFree->isChecked()) {
        WatchSettings watch;
        watch.periodMs = m_period->value();
        watch.retries = m_retries->value();
        setup->watch = watch;
    }
    return true;
}

void StationWindow::start()
{
    // A second Start during a run does nothing.
    if (isRunning())
        return;
    showProblem(QString());
    m_announce->clear();
    StationSetup setup;
    if (!setupOf(&setup))
        return;
    auto station = std::make_unique<FlashStation>(setup);
    // A station that cannot prepare is dropped; the previous run's station, and its rows, stay.
    if (!station->prepare()) {
        showProblem(station->problem());
        // An image at fault is "path: reason": its rows say so too.
        m_lines->markImage(m_image->text(), station->problem());
        return;
    }
    // The model lets go of the old station before the assignment below destroys it, so no view
    // reads its records afterwards.
    m_rows->setStation(nullptr);
    m_station = std::move(station);
    // Connected before start(), so no early signal of the run is missed.
    connectStation();
    for (int line = 0; line < m_station->ports().size(); ++line)
        m_lines->setStatus(line, m_station->isHandsFree() ? watchingText(line) : tr("询问版本"));
    setRunning(true);
    // Started before the model is set: a started station's lines hold the records setStation
    // lists.
    m_station->start();
    m_rows->setStation(m_station.get());
    updateCounts();
}

void StationWindow::stop()
{
    // The run ends through the station's finished signal, not here.
    if (isRunning())
        m_station->stop(QStringLiteral("stopped by the operator"));
}

void StationWindow::connectStation()
{
    // Every connection has the station as sender, so they go with it when the next run replaces
    // it.
    FlashStation *station = m_station.get();
    connect(station, &FlashStation::recordAdded, m_rows, &StationRowsModel::addRecord);
    connect(station, &FlashStation::upgradeStarted, this, [this](int line, int index) {
        m_rows->upgradeStarted(line, index);
        m_lines->setStatus(line,
                           tr("正在升级 %1").arg(ReplyText::deviceIdText(m_station->record(line, index).id)));
    });
    connect(station, &FlashStation::progress, m_rows, &StationRowsModel::progress);
    connect(station, &FlashStation::recordFinished, this, &StationWindow::onRecordFinished);
    // A restart goes through the same model slot as a start, which puts the row's progress back to
    // 0.
    connect(station, &FlashStation::upgradeRestarted, m_rows, &StationRowsModel::upgradeStarted);
    // A positive wait names its limit in seconds; without a wait the status says the port was
    // lost, with its reason when there is one.
    connect(station, &FlashStation::portLost, this, [this](int line, int waitMs) {
        m_rows->portWaited(line, true);
        const QString reason = m_station->line(line).lossReason();
        m_lines->setStatus(line,
                           waitMs > 0 ? tr("端口丢失，等待它回来（最多 %1 秒）").arg(waitMs / 1000)
                                      : tr("端口丢失") +
                                            (reason.isEmpty() ? QString() : QStringLiteral("：") + reason),
                           true);
    });
    connect(station, &FlashStation::portReturned, this, [this](int line) {
        m_rows->portWaited(line, false);
        m_lines->setStatus(line, tr("端口已回来"));
    });
    connect(station, &FlashStation::lineFinished, this, &StationWindow::onLineFinished);
    connect(station, &FlashStation::finished, this, &StationWindow::onFinished);
    connect(station, &FlashStation::reportBehind, this,
            [this](const QString &problem) { showProblem(tr("报告未能更新：%1").arg(problem)); });
}

// With a plan, the line's status counts its records: index 2 of 5 gives 3/5, in red once any
// record of the line has failed. Hands-free, every result but NotTried is announced: its row is
// scrolled to and selected, the label shows it, a beep sounds and the line goes back to waiting.
void StationWindow::onRecordFinished(int line, int index)
{
    m_rows->recordFinished(line, index);
    updateCounts();
    const FlashRecord &record = m_station->record(line, index);
    if (!m_station->isHandsFree()) {
        const auto &records = m_station->line(line).records();
        const StationReport::Counts counts = StationReport::counts(records);
        m_lines->setStatus(line, tr("已完成 %1/%2").arg(index + 1).arg(records.size()), counts.failed > 0);
        return;
    }
    if (record.result == FlashRecord::Result::NotTried)
        return;
    // Hands-free, nobody watches the screen all the time: each result is announced.
    const int row = m_rows->rowOf(line, index);
    m_rowsView->scrollTo(m_rows->index(row, 0));
    m_rowsView->selectRow(row);
    m_announce->setText(tr("%1：%2 CPU %3 %4")
                            .arg(record.port, ReplyText::deviceIdText(record.id),
                                 FlashRecord::cpuIdText(record.cpuId),
                                 StationRowsModel::resultText(record.result)));
    m_announce->setStyleSheet(record.ok() ? QString() : kFaultStyle);
    QApplication::beep();
    m_lines->setStatus(line, watchingText(line));
    emit announced(row);
}

// The line's end is told in this order: a port held by another program or window, a port that did
// not open (with advice where there is some), the line's own end problem, else its counts.
void StationWindow::onLineFinished(int line)
{
    const StationLine &stationLine = m_station->line(line);
    if (const std::optional<PortClaim::Holder> holder = stationLine.claimHolder()) {
        m_lines->setStatus(line, tr("端口正被%1使用").arg(PortHolderText::describe(*holder)), true);
        return;
    }
    if (stationLine.openFailure() != PortOpenFailure::None) {
        const QString advice = PortOpenFailure::advice(stationLine.openFailure(), stationLine.port());
        m_lines->setStatus(line,
                           tr("端口打不开：%1").arg(stationLine.openProblem()) +
                               (advice.isEmpty() ? QString() : QLatin1Char(' ') + advice),
                           true);
        return;
    }
    if (!stationLine.endProblem().isEmpty()) {
        m_lines->setStatus(line, stationLine.endProblem(), true);
        return;
    }
    const StationReport::Counts counts = StationReport::counts(stationLine.records());
    m_lines->setStatus(
        line, tr("结束：成功 %1，已是最新 %2，失败 %3").arg(counts.ok).arg(counts.current).arg(counts.failed),
        counts.failed > 0);
}

void StationWindow::onFinished()
{
    // Controls are unlocked before the report is written, so a failed write leaves the window
    // usable.
    setRunning(false);
    updateCounts();
    QString problem;
    const std::vector<FlashRecord> records = m_station->recordsInPlanOrder();
    // The report is always written; the success message appears only when a report path was given.
    if (!m_station->writeReport(records, m_station->exitCode(), &problem))
        showProblem(tr("报告未能写入：%1").arg(problem));
    else if (!m_station->reportPath().isEmpty())
        m_announce->setText(tr("报告已写入 %1").arg(QDir::toNativeSeparators(m_station->reportPath())));
    if (m_closeWhenStopped) {
        m_closeWhenStopped = false;
        // Deferred to the event loop: closeEvent then finds the run over and accepts the close.
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Stops a run and waits for its lines to end, for at most kFinishLimitMs; returns at once when
// nothing runs.
void StationWindow::finish(const QString &reason)
{
    if (!isRunning())
        return;
    m_station->stop(reason);
    // The lines end from the event loop, each frame within its deadline. Events are processed
    // here rather than in a loop of its own: as the program quits no new event loop runs.
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(kFinishLimitMs);
    // The wait ends as soon as the station finishes, or when the timer fires.
    while (isRunning() && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// A close during a run is always ignored here; the window closes later, from onFinished, when the
// user chose to stop. Keep running is the default button.
void StationWindow::closeEvent(QCloseEvent *event)
{
    if (!isRunning()) {
        event->accept();
        return;
    }
    QMessageBox question(QMessageBox::Question, tr("批量升级"),
                         tr("升级还在进行。停止并关闭窗口，还是继续运行？"), QMessageBox::NoButton, this);
    QPushButton *stopAndClose = question.addButton(tr("停止并关闭"), QMessageBox::DestructiveRole);
    QPushButton *keepRunning = question.addButton(tr("继续运行"), QMessageBox::RejectRole);
    stopAndClose->setObjectName(QStringLiteral("StopAndClose_PushButton"));
    keepRunning->setObjectName(QStringLiteral("KeepRunning_PushButton"));
    question.setDefaultButton(keepRunning);
    question.exec();
    event->ignore();
    // The run may have ended while the question was open, as exec() keeps handling events; then
    // nothing is left to stop.
    if (question.clickedButton() != stopAndClose || !isRunning())
        return;
    // Closed once the lines have ended and the report is written.
    m_closeWhenStopped = true;
    stop();
}

void StationWindow::openPlan()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("打开计划"), QString(),
                                                      tr("计划 (*.csv *.json);;所有文件 (*)"));
    if (!path.isEmpty())
        openPlanFile(path);
}

void StationWindow::savePlan()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("保存计划"), QString(),
                                                      tr("CSV 计划 (*.csv);;JSON 计划 (*.json)"));
    if (!path.isEmpty())
        savePlanFile(path);
}

void StationWindow::saveReport()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("保存报告"), QString(), tr("报告 (*.json)"));
    if (!path.isEmpty())
        saveReportFile(path);
}

// The image for all lines is replaced by the plan's, which is empty when the plan's lines use
// several images.
bool StationWindow::openPlanFile(const QString &path)
{
    QString imageForAll;
    QString problem;
    if (!m_lines->openPlan(path, &imageForAll, &problem)) {
        showProblem(tr("计划打不开：%1").arg(problem));
        return false;
    }
    m_image->setText(imageForAll);
    showProblem(QString());
    return true;
}

bool StationWindow::savePlanFile(const QString &path)
{
    QString problem;
    if (!m_lines->savePlan(path, m_image->text(), &problem)) {
        showProblem(tr("计划未能保存：%1").arg(problem));
        return false;
    }
    showProblem(QString());
    return true;
}

// A report needs a station, finished or still running; it is saved with the station's current exit
// code.
bool StationWindow::saveReportFile(const QString &path)
{
    QString problem;
    if (m_station == nullptr) {
        showProblem(tr("还没有运行过，没有报告。"));
        return false;
    }
    if (!m_station->saveReport(path, m_station->exitCode(), &problem)) {
        showProblem(tr("报告未能保存：%1").arg(problem));
        return false;
    }
    m_announce->setText(tr("报告已保存到 %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

void StationWindow::showProblem(const QString &text)
{
    m_problem->setText(text);
    // An empty text hides the label, so it takes no room.
    m_problem->setVisible(!text.isEmpty());
}

void StationWindow::updateCounts()
{
    // Counts are all zero before the first run.
    const StationReport::Counts counts = m_station != nullptr
                                             ? StationReport::counts(m_station->recordsInPlanOrder())
                                             : StationReport::Counts{};
    m_counts->setText(
        tr("成功 %1　已是最新 %2　失败 %3").arg(counts.ok).arg(counts.current).arg(counts.failed));
}

void StationWindow::setRunning(bool running)
{
    m_lines->setEditable(!running);
    for (QWidget *widget : m_lockedWhileRunning)
        widget->setEnabled(!running);
    m_skipCurrent->setEnabled(!running && !m_expected->text().trimmed().isEmpty());
    m_period->setEnabled(!running && m_handsFree->isChecked());
    m_retries->setEnabled(!running && m_handsFree->isChecked());
    m_start->setEnabled(!running);
    m_stop->setEnabled(running);
    // Saving a report needs only a station, so it stays possible during a run.
    m_saveReport->setEnabled(m_station != nullptr);
    emit runningChanged(running);
}

QString StationWindow::watchingText(int line) const
{
    // Needs the run's station: it lists the IDs the line waits for.
    return tr("等待控制器 %1").arg(FlashPlan::idsText(m_station->ids(line)));
}
