#pragma once

#include <array>
#include <functional>

#include <QList>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include "operations/PeriodicExchange.h"
#include "operations/RunSampleStore.h"

class QLabel;
class QPushButton;
class QSpinBox;
class ReceiveChannel;
class RunChart;

// The live view of a running controller: the periodic exchange on the main window's line, with
// rollspeed, ecurrent, temperature and valtage drawn against time over the last 30 s, the latest
// values as numbers, counters of samples and misses, and the run saved as CSV or as a picture.
//
// Samples go into a bounded store as they come; the charts are redrawn from it on a timer of
// their own, at most ten times a second, so drawing never sits between an answer and the next
// request. Pause freezes the charts while the samples keep coming.
class LiveDataWindow : public QWidget
{
    Q_OBJECT

public:
    enum Plot
    {
        Rollspeed,
        Ecurrent,
        Temperature,
        Valtage,
        PlotCount
    };
    static constexpr int kMinPeriodMs = 20;
    static constexpr int kMaxPeriodMs = 1000;
    static constexpr int kDefaultPeriodMs = 50;
    static constexpr int kVisibleMs = 30000;
    static constexpr int kRedrawMs = 100;

    // Requests go through sender to its receiver ID; answers come from channel. Both stay the
    // caller's and outlive the window.
    LiveDataWindow(ReceiveChannel *channel, SerialCommunication &sender, QWidget *parent = nullptr);
    ~LiveDataWindow() override;

    // The set-point of the main window's data-exchange controls; a running exchange sends a new
    // one with its next request.
    void setSetPoint(const SetPoint &setPoint);
    // Asked before each start: a non-empty answer is why the run may not start now.
    void setStartGuard(std::function<QString()> guard) { m_startGuard = std::move(guard); }

    // Starts on the period of the period box; false, with the reason in the status line, when
    // the port is not open or the guard refuses.
    bool start();
    // Stops a run, with this status line (empty: the plain one).
    void stop(const QString &line = QString());
    bool isRunning() const { return m_exchange.isRunning(); }
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // Write the kept samples as CSV, or the charts as a PNG picture; false with the reason.
    bool saveCsv(const QString &path, QString *error) const;
    bool savePicture(const QString &path, QString *error);

    // Redraws the charts from the store now (the timer does this while running).
    void redraw();

    PeriodicExchange &exchange() { return m_exchange; }
    const RunSampleStore &store() const { return m_store; }
    RunChart *chart(Plot plot) const { return m_charts[plot]; }
    // The points a chart's line goes through (see RunChart::shownPoints).
    const QList<QPointF> &shownPoints(Plot plot) const;
    QString statusLine() const;
    QSpinBox *periodBox() const { return m_period; }

    // The value a chart draws of a sample.
    static double plotValue(Plot plot, const RunData &data);

signals:
    void runningChanged(bool running);
    // A run ended without stop(): the port was closed or lost. line says so.
    void endedByLink(const QString &line);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildForm();
    void onSampled(const RunSample &sample);
    void onFinished(PeriodicExchange::EndReason reason);
    void updateCounters();
    void updateSetPointLabel();
    void setStatus(const QString &line);
    void chooseCsvFile();
    void choosePictureFile();
    QString suggestedPath(const QString &suffix) const;

    ReceiveChannel *m_channel;
    PeriodicExchange m_exchange;
    RunSampleStore m_store;
    std::function<QString()> m_startGuard;
    QTimer m_redrawTimer;
    bool m_paused = false;
    QString m_stopLine;

    QSpinBox *m_period = nullptr;
    QPushButton *m_start = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_saveCsv = nullptr;
    QPushButton *m_savePicture = nullptr;
    QLabel *m_setPointLabel = nullptr;
    QLabel *m_counters = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_chartArea = nullptr;
    std::array<RunChart *, PlotCount> m_charts{};
    std::array<QLabel *, RunData::kFieldCount> m_values{};
};
