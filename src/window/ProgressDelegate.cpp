/*
 * Paints each cell as the style's progress bar, filled from the model's percent and labelled with
 * the cell's display text.
 */
#include "window/ProgressDelegate.h"

#include <QApplication>
#include <QStyleOptionProgressBar>

void ProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    QStyleOptionProgressBar bar;
    // A two-pixel inset keeps neighbouring bars apart.
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    // The range is fixed at 0 to 100, so percentRole must hold a percentage; data that is missing
    // reads as 0.
    bar.progress = index.data(m_percentRole).toInt();
    bar.text = index.data(Qt::DisplayRole).toString();
    bar.textVisible = true;
    bar.state = option.state | QStyle::State_Horizontal;
    const QWidget *widget = option.widget;
    // Without a widget in the option, the application's style draws the bar.
    QStyle *style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}
