#pragma once
// Paints every cell of the hovered row in the mouse-over state and no other cell, so a
// table's ::item:hover rule highlights the whole row. RowHoverFilter tells it the row.
//
// A cell too narrow for its text shows it elided; its tool tip then holds the whole text,
// followed by the model's own tip for the cell.
//
// A cell elided on the right is laid out from no more of its text than its width can show:
// the style shapes the whole text before eliding it, and a cell of tens of thousands of
// characters (a clip, a journal line) took tens of milliseconds on every paint.
#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include "ui/widgets/plaintext.h"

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
        const QWidget *widget = copy.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        if (m_hoveredRow >= 0 && index.row() == m_hoveredRow) {
            copy.state |= QStyle::State_MouseOver;
        } else {
            // The view painted this cell's row background in the hover state already (it was
            // the cell under the pointer as the view last saw it, maybe before the rows moved):
            // paint it over as a cell of a row that is not hovered.
            if (copy.state & QStyle::State_MouseOver) {
                copy.state &= ~QStyle::State_MouseOver;
                const bool alternate = copy.features.testFlag(QStyleOptionViewItem::Alternate);
                painter->fillRect(copy.rect, copy.palette.brush(alternate ? QPalette::AlternateBase : QPalette::Base));
                style->drawPrimitive(QStyle::PE_PanelItemViewRow, &copy, painter, widget);
            }
        }
        initStyleOption(&copy, index);
        if (copy.textElideMode == Qt::ElideRight && !copy.features.testFlag(QStyleOptionViewItem::WrapText))
            copy.text = paintedText(copy.text, copy.rect.width());
        style->drawControl(QStyle::CE_ItemViewItem, &copy, painter, widget);
    }

    // Whether the cell's text is wider than the room the style gives it.
    bool isElided(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem copy(option);
        initStyleOption(&copy, index);
        if (copy.text.isEmpty() || copy.features.testFlag(QStyleOptionViewItem::WrapText))
            return false;
        const QWidget *widget = copy.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &copy, widget);
        // The style keeps this margin on either side of a cell's text (QCommonStyle's item text).
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        return copy.fontMetrics.horizontalAdvance(copy.text) > textRect.width() - 2 * margin;
    }

    // The tip of a cell: the whole text when the cell elides it, then the model's tip.
    QString cellToolTip(const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        const QString own = index.data(Qt::ToolTipRole).toString();
        if (!isElided(option, index))
            return own;
        const QString whole = index.data(Qt::DisplayRole).toString();
        if (own.isEmpty() || own == whole)
            return plainToolTip(whole);
        if (Qt::mightBeRichText(own))
            return QStringLiteral("<p style='white-space:pre-wrap'>") + whole.toHtmlEscaped() + QStringLiteral("</p>") +
                   own;
        return plainToolTip(whole + QLatin1Char('\n') + own);
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString tip = cellToolTip(option, index);
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QToolTip::showText(event->globalPos(), tip, view, option.rect);
        return true;
    }

private:
    int m_hoveredRow = -1;
};

} // namespace kelvoranth::tablestyle
