#pragma once
// Paints every cell of the hovered row in the mouse-over state and no other cell, so a
// table's ::item:hover rule highlights the whole row. RowHoverFilter tells it the row.
//
// A cell elided on the right is laid out from no more of its text than its width can show:
// the style shapes the whole text before eliding it, and a cell of tens of thousands of
// characters (a clip, a journal line) took tens of milliseconds on every paint.
#include <QApplication>
#include <QStyle>
#include <QStyledItemDelegate>

namespace kelvoranth::tablestyle {

class RowHoverDelegate : public QStyledItemDelegate
{
public:
    explicit RowHoverDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row) { m_hoveredRow = row; }

    // The text a cell `width` pixels wide is painted from: `text` itself, or when it is longer
    // than any such cell can show (a character that takes room takes a pixel at least; 64 more
    // for marks that take none), its beginning followed by "…", which the style then elides
    // as it would the whole text.
    static QString paintedText(const QString &text, int width)
    {
        const qsizetype keep = qMax(width, 0) + 64;
        if (text.size() <= keep)
            return text;
        qsizetype cut = keep;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
        return text.left(cut) + QChar(0x2026);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // As QStyledItemDelegate::paint, with the hover state of the row and the text cut.
        QStyleOptionViewItem copy(option);
        if (m_hoveredRow >= 0 && index.row() == m_hoveredRow)
            copy.state |= QStyle::State_MouseOver;
        else
            copy.state &= ~QStyle::State_MouseOver;
        initStyleOption(&copy, index);
        if (copy.textElideMode == Qt::ElideRight && !copy.features.testFlag(QStyleOptionViewItem::WrapText))
            copy.text = paintedText(copy.text, copy.rect.width());
        const QWidget *widget = copy.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &copy, painter, widget);
    }

private:
    int m_hoveredRow = -1;
};

} // namespace kelvoranth::tablestyle
