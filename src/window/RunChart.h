#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

class QLineSeries;
class QValueAxis;

// One value of the run data against time: a line over the last seconds, the time axis in
// seconds since the run started, the value axis fitted to what is visible. The points are
// handed over whole on each refresh, so drawing costs one pass per refresh, never one per
// sample.
class RunChart : public QChartView
{
    Q_OBJECT

public:
    RunChart(const QString &title, QWidget *parent = nullptr);

    // Shows points (seconds, value) with the time axis ending at endSeconds and spanning
    // spanSeconds (from 0 while the run is younger than that).
    void plot(const QList<QPointF> &points, double endSeconds, double spanSeconds);
    void clear();

    QLineSeries *series() const { return m_series; }
    QValueAxis *timeAxis() const { return m_timeAxis; }
    QValueAxis *valueAxis() const { return m_valueAxis; }

private:
    QLineSeries *m_series;
    QValueAxis *m_timeAxis;
    QValueAxis *m_valueAxis;
};
