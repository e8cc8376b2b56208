#include "window/RunChart.h"

#include <algorithm>
#include <cmath>

#include <QChart>
#include <QLineSeries>
#include <QValueAxis>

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

} // namespace

RunChart::RunChart(const QString &title, QWidget *parent)
    // Made with its chart: a chart view made without one makes a default chart, which a later
    // setChart() lets go of without deleting.
    : QChartView(new QChart, parent), m_series(new QLineSeries), m_timeAxis(new QValueAxis),
      m_valueAxis(new QValueAxis)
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
    setRenderHint(QPainter::Antialiasing);
    clear();
}

void RunChart::plot(const QList<QPointF> &points, double endSeconds, double spanSeconds)
{
    m_series->replace(points);
    const double end = std::max(endSeconds, spanSeconds);
    m_timeAxis->setRange(end - spanSeconds, end);
    if (points.isEmpty())
        return;
    const auto [low, high] = std::minmax_element(
        points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.y() < b.y(); });
    // A flat line sits in the middle of the chart; otherwise a tenth of the range above and below.
    const double margin = std::max((high->y() - low->y()) * 0.1, std::max(1.0, std::abs(high->y()) * 0.01));
    // Three to five lines on whole, round values (1, 2 or 5 times a power of ten).
    const double step = niceStep((high->y() - low->y() + 2 * margin) / 4);
    m_valueAxis->setTickInterval(step);
    m_valueAxis->setRange(std::floor((low->y() - margin) / step) * step,
                          std::ceil((high->y() + margin) / step) * step);
}

void RunChart::clear()
{
    m_series->clear();
    m_timeAxis->setRange(0, 30);
    m_valueAxis->setTickInterval(1);
    m_valueAxis->setRange(0, 1);
}
