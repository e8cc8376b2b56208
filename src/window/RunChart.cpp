#include "window/RunChart.h"

#include <algorithm>
#include <cmath>

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>

#include "window/RunLine.h"

namespace {

// The smallest of 1, 2 and 5 times a power of ten (at least 1) that is not below rough.
double niceStep(double rough)
{
    if (rough <= 1.0)
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough)
            return factor * power;
    }
    return 10.0 * power;
}

// The points a line of width columns pixels needs: in each column the lowest and the highest, in
// their order in time, so that a spike of a single sample is drawn at its height. Up to two points
// a column are kept as they are.
QList<QPointF> perColumn(const QList<QPointF> &points, double start, double span, int columns)
{
    if (points.size() <= 2 * columns || span <= 0 || columns <= 0)
        return points;
    QList<QPointF> kept;
    kept.reserve(4 * columns + 4);
    const double perPixel = span / columns;
    qsizetype first = 0;
    while (first < points.size()) {
        const double column = std::floor((points.at(first).x() - start) / perPixel);
        qsizetype last = first;
        qsizetype low = first;
        qsizetype high = first;
        while (last + 1 < points.size() &&
               std::floor((points.at(last + 1).x() - start) / perPixel) == column) {
            ++last;
            if (points.at(last).y() < points.at(low).y())
                low = last;
            if (points.at(last).y() > points.at(high).y())
                high = last;
        }
        kept.append(points.at(std::min(low, high)));
        if (low != high)
            kept.append(points.at(std::max(low, high)));
        first = last + 1;
    }
    return kept;
}

} // namespace

RunChart::RunChart(const QString &title, QWidget *parent)
    // Made with its chart: a chart view made without one makes a default chart, which a later
    // setChart() lets go of without deleting.
    : QChartView(new QChart, parent), m_series(new QLineSeries), m_timeAxis(new QValueAxis),
      m_valueAxis(new QValueAxis), m_line(new RunLine(chart()))
{
    chart()->setTitle(title);
    chart()->legend()->hide();
    chart()->setMargins(QMargins(4, 4, 4, 4));
    chart()->setBackgroundRoundness(0);
    // Moving axes every refresh: animation would only trail the data.
    chart()->setAnimationOptions(QChart::NoAnimation);
    chart()->addSeries(m_series);
    m_timeAxis->setTitleText(QStringLiteral("s"));
    m_timeAxis->setLabelFormat(QStringLiteral("%.0f"));
    // A line every 5 s, on whole multiples of 5 as the view moves on.
    m_timeAxis->setTickType(QValueAxis::TicksDynamic);
    m_timeAxis->setTickAnchor(0);
    m_timeAxis->setTickInterval(5);
    m_valueAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_valueAxis->setTickType(QValueAxis::TicksDynamic);
    m_valueAxis->setTickAnchor(0);
    chart()->addAxis(m_timeAxis, Qt::AlignBottom);
    chart()->addAxis(m_valueAxis, Qt::AlignLeft);
    m_series->attachAxis(m_timeAxis);
    m_series->attachAxis(m_valueAxis);
    // Only the line is drawn antialiased (RunLine): the grid, the ticks and the axes are
    // straight lines across the pixels, which look the same without it and cost less.
    m_line->setPen(m_series->pen());
    // New labels on the axes can narrow the plot area after a plot: the line is laid out again.
    connect(chart(), &QChart::plotAreaChanged, this, &RunChart::placeLine);
    clear();
}

void RunChart::plot(const QList<QPointF> &points, double endSeconds, double spanSeconds)
{
    const double end = std::max(endSeconds, spanSeconds);
    m_given = points;
    m_timeAxis->setRange(end - spanSeconds, end);
    if (points.isEmpty()) {
        placeLine();
        return;
    }
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    // A flat line sits in the middle of the chart; otherwise a tenth of the range above and below.
    const double margin = std::max((high->y() - low->y()) * 0.1, std::max(1.0, std::abs(high->y()) * 0.01));
    // Three to five lines on whole, round values (1, 2 or 5 times a power of ten).
    const double step = niceStep((high->y() - low->y() + 2 * margin) / 4);
    m_valueAxis->setTickInterval(step);
    m_valueAxis->setRange(std::floor((low->y() - margin) / step) * step,
                          std::ceil((high->y() + margin) / step) * step);
    placeLine();
}

void RunChart::clear()
{
    m_given.clear();
    m_timeAxis->setRange(0, 30);
    m_valueAxis->setTickInterval(1);
    m_valueAxis->setRange(0, 1);
    placeLine();
}

QPointF RunChart::pixelOf(const QPointF &point) const
{
    const QRectF area = chart()->plotArea();
    const double timeSpan = m_timeAxis->max() - m_timeAxis->min();
    const double valueSpan = m_valueAxis->max() - m_valueAxis->min();
    const double x = timeSpan > 0 ? (point.x() - m_timeAxis->min()) / timeSpan : 0.0;
    const double y = valueSpan > 0 ? (point.y() - m_valueAxis->min()) / valueSpan : 0.0;
    return {area.left() + x * area.width(), area.bottom() - y * area.height()};
}

QPen RunChart::linePen() const
{
    return m_series->pen();
}

void RunChart::placeLine()
{
    // No more points than the plot has pixel columns can show (a few per column).
    const int columns = static_cast<int>(std::ceil(chart()->plotArea().width()));
    m_shown = perColumn(m_given, m_timeAxis->min(), m_timeAxis->max() - m_timeAxis->min(), columns);
    QPolygonF pixels;
    pixels.reserve(m_shown.size());
    for (const QPointF &point : std::as_const(m_shown))
        pixels.append(pixelOf(point));
    m_line->setLine(chart()->plotArea(), pixels);
}
