#pragma once
// Watches a view's viewport and tells its RowHoverDelegate which row the mouse is over,
// repainting only when that row changes. Never consumes an event.
#include <QAbstractItemView>
#include <QEvent>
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
            const QPoint point = static_cast<QMouseEvent *>(event)->position().toPoint();
            const int row = m_view->indexAt(point).row();
            if (row != m_delegate->hoveredRow()) {
                m_delegate->setHoveredRow(row);
                m_view->viewport()->update();
            }
        } else if (event->type() == QEvent::Leave) {
            if (m_delegate->hoveredRow() != -1) {
                m_delegate->setHoveredRow(-1);
                m_view->viewport()->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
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
