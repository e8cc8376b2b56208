#pragma once

#include <QGraphicsItem>
#include <QPen>
#include <QPolygonF>
#include <QRectF>

// The line of a live chart, drawn in the chart's plot area through points already in the chart's
// pixels. A line series of the chart would also stroke a hit-test outline of the whole line on
// every change, which costs more than drawing it and serves only hovering, which a live view has
// none of; this item only draws.
class RunLine : public QGraphicsItem
{
public:
    explicit RunLine(QGraphicsItem *parent = nullptr);

    void setPen(const QPen &pen);
    // The plot area the line is clipped to, and the points it goes through, in the parent's
    // coordinates.
    void setLine(const QRectF &plotArea, const QPolygonF &points);
    const QPolygonF &points() const { return m_points; }

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QPen m_pen;
    QRectF m_plotArea;
    QPolygonF m_points;
};
