#include "window/RunLine.h"

#include <QPainter>

RunLine::RunLine(QGraphicsItem *parent) : QGraphicsItem(parent)
{
    // Above the grid and the plot area's background, as a series is.
    setZValue(10);
}

void RunLine::setPen(const QPen &pen)
{
    m_pen = pen;
    update();
}

void RunLine::setLine(const QRectF &plotArea, const QPolygonF &points)
{
    if (plotArea != m_plotArea)
        prepareGeometryChange();
    m_plotArea = plotArea;
    m_points = points;
    update();
}

QRectF RunLine::boundingRect() const
{
    // The pen reaches half its width past the plot area's edges.
    const qreal margin = m_pen.widthF();
    return m_plotArea.adjusted(-margin, -margin, margin, margin);
}

void RunLine::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    if (m_points.size() < 2)
        return;
    painter->save();
    // Half a pixel beyond the area, so that a line along its edge is drawn whole.
    painter->setClipRect(m_plotArea.adjusted(-0.5, -0.5, 0.5, 0.5));
    painter->setPen(m_pen);
    painter->setRenderHint(QPainter::Antialiasing);
    // A segment at a time: one stroked polyline of a noisy signal overlaps itself so often that
    // filling its outline costs many times more.
    for (qsizetype i = 1; i < m_points.size(); ++i)
        painter->drawLine(m_points.at(i - 1), m_points.at(i));
    painter->restore();
}
