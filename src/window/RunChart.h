#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>

class QLineSeries;
class QPen;
class RunLine;
class QValueAxis;

// One value of the run data against time: a line over the last seconds, the time axis in
// seconds since the run started, the value axis fitted to what is visible. The points are
// handed over whole on each refresh, so drawing costs one pass per refresh, never one per
// sample, and the line goes through no more points than the plot has pixel columns to show.
class RunChart : public QChartView
{
    Q_OBJECT

public:
    RunChart(const QString &title, QWidget *parent = nullptr);

    // Shows points (seconds, value) with the time axis ending at endSeconds and spanning
    // spanSeconds (from 0 while the run is younger than that).
    void plot(const QList<QPointF> &points, double endSeconds, double spanSeconds);
    void clear();

    // The points the line is drawn through, (seconds, value): those given, or where there are
    // more than two a pixel column, the lowest and the highest of each column in their order.
    const QList<QPointF> &shownPoints() const { return m_shown; }
    // Where a point (seconds, value) is in the view's pixels, on the axes' present ranges.
    QPointF pixelOf(const QPointF &point) const;
    // The pen the line is drawn with.
    QPen linePen() const;
    QValueAxis *timeAxis() const { return m_timeAxis; }
    QValueAxis *valueAxis() const { return m_valueAxis; }

private:
    // Reduces the given points to the plot area's columns and puts the line through them.
    void placeLine();

    // Draws nothing: it gives the line the chart theme's pen and ties the axes to the plot.
    QLineSeries *m_series;
    QValueAxis *m_timeAxis;
    QValueAxis *m_valueAxis;
    RunLine *m_line;
    // The points of the last plot, and those of them the line goes through.
    QList<QPointF> m_given;
    QList<QPointF> m_shown;
};
