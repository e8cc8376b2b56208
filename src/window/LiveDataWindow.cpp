/*
 * A separate top-level window runs a periodic exchange and shows what it returns. PeriodicExchange
 * is started with a period and a reply deadline on the receive channel, and each sample it reports
 * is appended to m_store. A redraw timer turns the store into four charts and a row of latest
 * values. start and stop only steer the exchange; the controls, the timer and
 * runningChanged(false) are handled in onFinished when the exchange reports its end. Samples can
 * be saved as CSV and the chart area as a PNG, each under a suggested timestamped name in the home
 * directory.
 */
#include "window/LiveDataWindow.h"

#include <QCloseEvent>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "link/ReceiveChannel.h"
#include "files/OutputFile.h"
#include "operations/RunDataCsv.h"
#include "window/RunChart.h"

namespace {

// Shows the loop name, then the value: a speed loop at 1500 reads 设定值：速度环 1500.
QString setPointText(const SetPoint &setPoint)
{
    return LiveDataWindow::tr("设定值：%1 %2")
        .arg(setPoint.isSpeedLoop() ? LiveDataWindow::tr("速度环") : LiveDataWindow::tr("电流环"))
        .arg(setPoint.value);
}

} // namespace

// The exchange is built on the given sender and given the channel. Its signals and the redraw
// timer are connected before any start is possible, and the labels get their first text.
LiveDataWindow::LiveDataWindow(ReceiveChannel *channel, SerialCommunication &sender, QWidget *parent)
    : QWidget(parent, Qt::Window), m_channel(channel), m_exchange(sender)
{
    setObjectName(QStringLiteral("LiveDataWindow"));
    setWindowTitle(tr("实时数据"));
    buildForm();
    m_exchange.setChannel(channel);
    connect(&m_exchange, &PeriodicExchange::sampled, this, &LiveDataWindow::onSampled);
    connect(&m_exchange, &PeriodicExchange::finished, this, &LiveDataWindow::onFinished);
    m_redrawTimer.setInterval(kRedrawMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, &LiveDataWindow::redraw);
    updateSetPointLabel();
    updateCounters();
    setStatus(tr("就绪：打开串口后按“开始”。"));
}

// Signals are blocked before stopping, so any finished signal from stop never reaches onFinished.
LiveDataWindow::~LiveDataWindow()
{
    // The exchange ends with the window, without a word.
    m_exchange.blockSignals(true);
    m_exchange.stop();
}

// Lays out a controls row, a two-by-two chart grid, one label pair per RunData field and a status
// row. Plot n goes to row n / 2, column n % 2, so plot 3 sits at row 1, column 1.
void LiveDataWindow::buildForm()
{
    auto *layout = new QVBoxLayout(this);

    auto *controls = new QHBoxLayout;
    controls->addWidget(new QLabel(tr("周期："), this));
    m_period = new QSpinBox(this);
    m_period->setObjectName(QStringLiteral("Period_spinBox"));
    m_period->setRange(kMinPeriodMs, kMaxPeriodMs);
    m_period->setSingleStep(10);
    m_period->setValue(kDefaultPeriodMs);
    m_period->setSuffix(QStringLiteral(" ms"));
    controls->addWidget(m_period);
    m_start = new QPushButton(tr("开始"), this);
    m_start->setObjectName(QStringLiteral("Start_PushButton"));
    m_stop = new QPushButton(tr("停止"), this);
    m_stop->setObjectName(QStringLiteral("Stop_PushButton"));
    // Stop starts disabled; start and onFinished switch it and Start in opposite directions.
    m_stop->setEnabled(false);
    m_pause = new QPushButton(tr("暂停"), this);
    m_pause->setObjectName(QStringLiteral("Pause_PushButton"));
    m_pause->setCheckable(true);
    m_saveCsv = new QPushButton(tr("保存CSV…"), this);
    m_saveCsv->setObjectName(QStringLiteral("SaveCsv_PushButton"));
    m_savePicture = new QPushButton(tr("保存图片…"), this);
    m_savePicture->setObjectName(QStringLiteral("SavePicture_PushButton"));
    // Only start, stop and pause go on the left. The set-point label sits between two stretches,
    // and the save buttons go to the far right.
    for (QPushButton *button : {m_start, m_stop, m_pause})
        controls->addWidget(button);
    controls->addStretch();
    m_setPointLabel = new QLabel(this);
    m_setPointLabel->setObjectName(QStringLiteral("SetPoint_Label"));
    controls->addWidget(m_setPointLabel);
    controls->addStretch();
    controls->addWidget(m_saveCsv);
    controls->addWidget(m_savePicture);
    layout->addLayout(controls);

    m_chartArea = new QWidget(this);
    m_chartArea->setObjectName(QStringLiteral("Charts_Widget"));
    auto *grid = new QGridLayout(m_chartArea);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    const QString titles[PlotCount] = {tr("转速 rollspeed"), tr("电流 ecurrent"), tr("温度 temperature"),
                                       tr("电压 valtage")};
    for (int plot = 0; plot < PlotCount; ++plot) {
        m_charts[plot] = new RunChart(titles[plot], m_chartArea);
        m_charts[plot]->setMinimumSize(300, 180);
        grid->addWidget(m_charts[plot], plot / 2, plot % 2);
    }
    // Stretch factor 1 gives the spare height to the charts.
    layout->addWidget(m_chartArea, 1);

    auto *latest = new QGroupBox(tr("最新值："), this);
    auto *values = new QHBoxLayout(latest);
    for (std::size_t field = 0; field < RunData::kFieldCount; ++field) {
        const QString name = QString::fromLatin1(RunData::fieldName(field));
        values->addWidget(new QLabel(name, latest));
        m_values[field] = new QLabel(QStringLiteral("-"), latest);
        m_values[field]->setObjectName(QStringLiteral("Value_%1").arg(name));
        m_values[field]->setStyleSheet(QStringLiteral("font-weight: bold"));
        m_values[field]->setMinimumWidth(40);
        values->addWidget(m_values[field]);
        values->addSpacing(8);
    }
    values->addStretch();
    layout->addWidget(latest);

    auto *bottom = new QHBoxLayout;
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status_Label"));
    bottom->addWidget(m_status, 1);
    m_counters = new QLabel(this);
    m_counters->setObjectName(QStringLiteral("Counters_Label"));
    bottom->addWidget(m_counters);
    layout->addLayout(bottom);

    connect(m_start, &QPushButton::clicked, this, [this]() { start(); });
    connect(m_stop, &QPushButton::clicked, this, [this]() { stop(); });
    connect(m_pause, &QPushButton::toggled, this, &LiveDataWindow::setPaused);
    connect(m_saveCsv, &QPushButton::clicked, this, &LiveDataWindow::chooseCsvFile);
    connect(m_savePicture, &QPushButton::clicked, this, &LiveDataWindow::choosePictureFile);
    resize(960, 680);
}

// Can be called whether or not the exchange runs; the label always reflects what the exchange now
// holds.
void LiveDataWindow::setSetPoint(const SetPoint &setPoint)
{
    m_exchange.setSetPoint(setPoint);
    updateSetPointLabel();
}

// Refuses with false, in this order: when already running (silently), when the start guard returns
// non-empty text, or when the channel is missing or closed. Otherwise the old samples, charts and
// values are cleared before the exchange starts, so even a refused exchange start leaves the
// window empty.
bool LiveDataWindow::start()
{
    if (isRunning())
        return false;
    const QString refusal = m_startGuard ? m_startGuard() : QString();
    if (!refusal.isEmpty()) {
        setStatus(refusal);
        return false;
    }
    if (m_channel == nullptr || !m_channel->isOpen()) {
        setStatus(tr("串口未打开：请先在主窗口打开串口。"));
        return false;
    }
    const int periodMs = m_period->value();
    // The exchange derives the reply deadline from the period, and the status line reports both.
    const int deadlineMs = m_exchange.deadlineForPeriod(periodMs);
    m_store.clear();
    for (RunChart *chart : m_charts)
        chart->clear();
    for (QLabel *value : m_values)
        value->setText(QStringLiteral("-"));
    // Cleared so that a later stop without text shows the default line.
    m_stopLine.clear();
    if (!m_exchange.start(periodMs, deadlineMs)) {
        setStatus(tr("无法开始。"));
        return false;
    }
    m_period->setEnabled(false);
    m_start->setEnabled(false);
    m_stop->setEnabled(true);
    setStatus(tr("运行中：每 %1 ms 一次，应答期限 %2 ms。").arg(periodMs).arg(deadlineMs));
    // The redraw timer runs only while the exchange does; samples arriving between ticks are drawn
    // on the next one.
    m_redrawTimer.start();
    emit runningChanged(true);
    return true;
}

// Records the line and asks the exchange to stop; the window itself is reset in onFinished, where
// this line is shown for any end other than a lost or closed port.
void LiveDataWindow::stop(const QString &line)
{
    if (!isRunning())
        return;
    m_stopLine = line;
    m_exchange.stop();
}

// Also sets the button's check state, so a call from code keeps the button in step; setChecked
// emits toggled only on a change, so this does not loop. Resuming redraws at once rather than
// waiting for a tick.
void LiveDataWindow::setPaused(bool paused)
{
    m_paused = paused;
    m_pause->setChecked(paused);
    m_pause->setText(paused ? tr("继续") : tr("暂停"));
    if (!paused)
        redraw();
}

void LiveDataWindow::onSampled(const RunSample &sample)
{
    // Only kept here; the redraw timer shows it.
    m_store.append(sample);
}

// Stops the timer and draws once more so the last samples show, then re-enables the controls. A
// lost or closed port gets its own line and is also passed on through endedByLink; any other
// reason shows m_stopLine or the default text.
void LiveDataWindow::onFinished(PeriodicExchange::EndReason reason)
{
    m_redrawTimer.stop();
    redraw();
    m_period->setEnabled(true);
    m_start->setEnabled(true);
    m_stop->setEnabled(false);
    QString line;
    switch (reason) {
    case PeriodicExchange::PortLost:
        line = tr("串口已断开，实时数据已停止。");
        break;
    case PeriodicExchange::PortClosed:
        line = tr("串口已关闭，实时数据已停止。");
        break;
    default:
        line = m_stopLine.isEmpty() ? tr("已停止。") : m_stopLine;
        break;
    }
    setStatus(line);
    emit runningChanged(false);
    if (reason == PeriodicExchange::PortLost || reason == PeriodicExchange::PortClosed)
        emit endedByLink(line);
}

// Counters refresh on every call; with no sample nothing else changes. The latest values update
// even while paused, and only the charts freeze.
void LiveDataWindow::redraw()
{
    updateCounters();
    if (m_store.isEmpty())
        return;
    const RunData &latest = m_store.latest().data;
    for (std::size_t field = 0; field < RunData::kFieldCount; ++field)
        m_values[field]->setText(QString::number(latest.fieldValue(field)));
    if (m_paused)
        return;
    // While running the time axis follows the clock, so that missed answers show as a gap.
    const qint64 endMs = isRunning() ? m_exchange.elapsedMs() : m_store.latest().elapsedMs;
    // Only samples whose time falls in the visible span ending at endMs are plotted, starting from
    // the first index at or after that span's start.
    const std::size_t first = m_store.firstAtOrAfter(endMs - kVisibleMs);
    const std::size_t count = m_store.size() - first;
    for (int plot = 0; plot < PlotCount; ++plot) {
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(count));
        for (std::size_t i = first; i < m_store.size(); ++i) {
            const RunSample &sample = m_store.at(i);
            // Times are plotted in seconds: a sample at 2500 ms lands at x = 2.5.
            points.append(
                QPointF(sample.elapsedMs / 1000.0, plotValue(static_cast<Plot>(plot), sample.data)));
        }
        m_charts[plot]->plot(points, endMs / 1000.0, kVisibleMs / 1000.0);
    }
}

void LiveDataWindow::updateCounters()
{
    const qint64 elapsedMs = m_exchange.elapsedMs();
    // Samples per second of elapsed time: 150 samples in 7500 ms give 20.0. With no elapsed time
    // the rate shows 0 rather than dividing by zero.
    const double rate = elapsedMs > 0 ? m_exchange.sampleCount() * 1000.0 / elapsedMs : 0.0;
    m_counters->setText(tr("样本：%1　丢失：%2　速率：%3 次/秒")
                            .arg(m_exchange.sampleCount())
                            .arg(m_exchange.missCount())
                            .arg(rate, 0, 'f', 1));
}

void LiveDataWindow::updateSetPointLabel()
{
    m_setPointLabel->setText(setPointText(m_exchange.setPoint()));
}

void LiveDataWindow::setStatus(const QString &line)
{
    m_status->setText(line);
}

QString LiveDataWindow::statusLine() const
{
    return m_status->text();
}

const QList<QPointF> &LiveDataWindow::shownPoints(Plot plot) const
{
    return m_charts[plot]->shownPoints();
}

// Maps each plot slot, in the order of the chart titles, to the RunData field it draws; plot must
// be below PlotCount.
double LiveDataWindow::plotValue(Plot plot, const RunData &data)
{
    static constexpr RunData::Field kPlotted[PlotCount] = {RunData::Rollspeed, RunData::Ecurrent,
                                                           RunData::Temperature, RunData::Valtage};
    return data.fieldValue(kPlotted[plot]);
}

bool LiveDataWindow::saveCsv(const QString &path, QString *error) const
{
    return RunDataCsv::save(path, m_store, error);
}

bool LiveDataWindow::savePicture(const QString &path, QString *error)
{
    // Encoded in memory first: the picture is complete before the file is touched.
    const QImage image = m_chartArea->grab().toImage();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
        *error = tr("无法写入 PNG 图片");
        return false;
    }
    return OutputFile::writeWhole(path, png, error);
}

QString LiveDataWindow::suggestedPath(const QString &suffix) const
{
    // The name is local time as yyyyMMdd-HHmmss followed by the given suffix, so each second gives
    // a different suggestion.
    const QString name =
        QStringLiteral("zoviz-run-%1.%2")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")), suffix);
    return QDir(QDir::homePath()).filePath(name);
}

void LiveDataWindow::chooseCsvFile()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存CSV"), suggestedPath(QStringLiteral("csv")), tr("CSV 文件 (*.csv)"));
    // A cancelled dialog changes nothing; otherwise the sample count and path, or the error, goes
    // to the status line.
    if (path.isEmpty())
        return;
    QString error;
    if (saveCsv(path, &error))
        setStatus(tr("已保存 %1 个样本：%2").arg(m_store.size()).arg(QDir::toNativeSeparators(path)));
    else
        setStatus(tr("CSV 未保存：%1").arg(error));
}

void LiveDataWindow::choosePictureFile()
{
    const QString path = QFileDialog::getSaveFileName(
        this, tr("保存图片"), suggestedPath(QStringLiteral("png")), tr("PNG 图片 (*.png)"));
    // As for CSV: cancel does nothing, and the outcome is reported only in the status line.
    if (path.isEmpty())
        return;
    QString error;
    if (savePicture(path, &error))
        setStatus(tr("图片已保存：%1").arg(QDir::toNativeSeparators(path)));
    else
        setStatus(tr("图片未保存：%1").arg(error));
}

void LiveDataWindow::closeEvent(QCloseEvent *event)
{
    // Stop does nothing when no exchange runs; otherwise the exchange ends before the window
    // closes.
    stop();
    QWidget::closeEvent(event);
}
