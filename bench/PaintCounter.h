#pragma once

#include <QEvent>
#include <QObject>

// Counts the paint events of the widgets it filters, to show that a view is drawn indeed.
class PaintCounter : public QObject
{
public:
    qint64 paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};
