#pragma once
// Watches a view's viewport and tells its RowHoverDelegate which row the mouse is over,
// repainting only when that row changes. Never consumes an event.
//
// The view keeps a hovered cell of its own, from the hover events (a table that appears under a
// resting pointer gets those and no mouse move), and paints that cell's row background in the
// hover state: the row is taken from the same events, so the whole row is hovered, not one cell.
#include <QAbstractItemView>
#include <QEvent>
#include <QHoverEvent>
#include <QMouseEvent>

#include "ui/widgets/rowhoverdelegate.h"

namespace kelvoranth::tablestyle {

class RowHoverFilter : public QObject
{
public:
    RowHoverFilter(QAbstractItemView *view, RowHoverDelegate *delegate, QObject *parent)
        : QObject(parent), m_view(view), m_delegate(delegate)
    {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            hover(static_cast<QMouseEvent *>(event)->position().toPoint());
        } else if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverMove) {
            hover(static_cast<QHoverEvent *>(event)->position().toPoint());
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) {
            if (m_delegate->hoveredRow() != -1) {
                m_delegate->setHoveredRow(-1);
                m_view->viewport()->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void hover(const QPoint &point)
    {
        const int row = m_view->indexAt(point).row();
        if (row != m_delegate->hoveredRow()) {
            m_delegate->setHoveredRow(row);
            m_view->viewport()->update();
        }
    }

    QAbstractItemView *m_view;
    RowHoverDelegate *m_delegate;
};

// The installation every table with whole-row hover does, in its constructor.
inline RowHoverDelegate *installRowHover(QAbstractItemView *view)
{
    auto *delegate = new RowHoverDelegate(view);
    view->setItemDelegate(delegate);
    view->setAttribute(Qt::WA_MouseTracking);
    if (view->viewport())
        view->viewport()->setAttribute(Qt::WA_MouseTracking);
    auto *filter = new RowHoverFilter(view, delegate, view);
    view->viewport()->installEventFilter(filter);
    return delegate;
}

} // namespace kelvoranth::tablestyle
