#pragma once
// Paints every cell of the hovered row in the mouse-over state and no other cell, so a
// table's ::item:hover rule highlights the whole row. RowHoverFilter tells it the row.
#include <QStyledItemDelegate>

namespace kelvoranth::tablestyle {

class RowHoverDelegate : public QStyledItemDelegate
{
public:
    explicit RowHoverDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row) { m_hoveredRow = row; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem copy(option);
        if (m_hoveredRow >= 0 && index.row() == m_hoveredRow)
            copy.state |= QStyle::State_MouseOver;
        else
            copy.state &= ~QStyle::State_MouseOver;
        QStyledItemDelegate::paint(painter, copy, index);
    }

private:
    int m_hoveredRow = -1;
};

} // namespace kelvoranth::tablestyle
