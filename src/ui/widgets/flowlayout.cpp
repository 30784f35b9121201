#include "ui/widgets/flowlayout.h"

#include <QWidget>

namespace kelvoranth {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest button: the others go to further lines.
    QSize size;
    for (const QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = qMax(height, hint.height());
        ++shown;
    }
    width += qMax(0, shown - 1) * spacing();
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    // Split into lines first: each line is aligned to the right as a whole.
    QList<QList<QLayoutItem *>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const int width = item->sizeHint().width();
        if (!lines.last().isEmpty() && lineWidth + gap + width > area.width()) {
            lines.append(QList<QLayoutItem *>());
            lineWidth = 0;
        }
        lineWidth += (lines.last().isEmpty() ? 0 : gap) + width;
        lines.last().append(item);
    }
    int y = area.top();
    for (const QList<QLayoutItem *> &line : lines) {
        if (line.isEmpty())
            continue;
        int width = -gap;
        int height = 0;
        for (const QLayoutItem *item : line) {
            width += gap + item->sizeHint().width();
            height = qMax(height, item->sizeHint().height());
        }
        int x = area.right() + 1 - qMin(width, area.width());
        for (QLayoutItem *item : line) {
            const QSize hint = item->sizeHint();
            const int itemWidth = qMin(hint.width(), area.width());
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (height - hint.height()) / 2), QSize(itemWidth, hint.height())));
            x += itemWidth + gap;
        }
        y += height + gap;
    }
    const QMargins margins = contentsMargins();
    return y - gap - area.top() + margins.top() + margins.bottom();
}

} // namespace kelvoranth
