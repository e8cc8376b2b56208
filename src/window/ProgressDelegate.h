#pragma once

#include <QStyledItemDelegate>

// Draws a table cell as a progress bar, from the share its model gives under percentRole.
class ProgressDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    ProgressDelegate(int percentRole, QObject *parent = nullptr)
        : QStyledItemDelegate(parent), m_percentRole(percentRole)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    int m_percentRole;
};
