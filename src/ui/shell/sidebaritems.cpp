#include "ui/shell/sidebaritems.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/shell/badgelabel.h"

namespace kelvoranth {

namespace {

constexpr int kArrowSize = 16;
// Between the arrow and the button's right edge (room for the focus frame), and between the
// count and the arrow.
constexpr int kArrowMargin = 6;
constexpr int kCountGap = 6;
// Between an item's badge and the right end of its box.
constexpr int kBadgeInset = 12;

// Reports the group's state: expandable, and expanded or collapsed. The press action clicks
// the button, after the call has returned, as the toolkit's own buttons do.
class GroupButtonAccessible : public QAccessibleWidget
{
public:
    explicit GroupButtonAccessible(SidebarGroupButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && button()->accessibleName().isEmpty())
            return button()->text().trimmed();
        return QAccessibleWidget::text(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = button()->isExpanded();
        state.collapsed = !button()->isExpanded();
        state.pressed = button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (button()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (button()->isEnabled())
            button()->animateClick();
    }

private:
    SidebarGroupButton *button() const { return static_cast<SidebarGroupButton *>(widget()); }
};

// The row's children for a screen reader: its button, without the badge.
class ItemRowAccessible : public QAccessibleWidget
{
public:
    explicit ItemRowAccessible(QWidget *row) : QAccessibleWidget(row, QAccessible::Client) {}

    int childCount() const override { return reached().size(); }

    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> children = reached();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return reached().indexOf(static_cast<QWidget *>(child->object()));
    }

private:
    QList<QWidget *> reached() const
    {
        QList<QWidget *> children;
        for (QObject *object : widget()->children()) {
            auto *child = qobject_cast<QWidget *>(object);
            if (child && !child->isWindow() && !qobject_cast<BadgeLabel *>(child))
                children.append(child);
        }
        return children;
    }
};

QAccessibleInterface *sidebarAccessible(const QString &key, QObject *object)
{
    if (key == QLatin1String("kelvoranth::SidebarGroupButton"))
        return new GroupButtonAccessible(static_cast<SidebarGroupButton *>(object));
    if (key == QLatin1String("kelvoranth::SidebarItemRow"))
        return new ItemRowAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

} // namespace

SidebarGroupButton::SidebarGroupButton(const QString &title, QWidget *parent) : QToolButton(parent)
{
    setText(QStringLiteral("  ") + title);
    setAccessibleName(title);
}

void SidebarGroupButton::setExpanded(bool expanded, const QIcon &arrow)
{
    m_arrow = arrow;
    update();
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SidebarGroupButton::setCount(const QString &count, const QColor &colour)
{
    m_count = count;
    m_countColour = colour;
    update();
}

void SidebarGroupButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    const QRect arrow(width() - kArrowMargin - kArrowSize, (height() - kArrowSize) / 2, kArrowSize, kArrowSize);
    m_arrow.paint(&painter, arrow);
    if (m_count.isEmpty())
        return;
    QFont small = font();
    small.setPixelSize(11);
    small.setBold(false);
    painter.setFont(small);
    painter.setPen(m_countColour);
    painter.drawText(QRect(0, 0, arrow.left() - kCountGap, height()), Qt::AlignRight | Qt::AlignVCenter, m_count);
}

SidebarItemRow::SidebarItemRow(QToolButton *button, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kSideMargin, kEndMargin, kSideMargin, kEndMargin);
    layout->setSpacing(0);
    button->setParent(this);
    layout->addWidget(button);
}

void SidebarItemRow::setBadge(BadgeLabel *badge)
{
    m_badge = badge;
    badge->setParent(this);
    // Over the button, which lies beneath it for the mouse as well.
    badge->raise();
    placeBadge();
}

bool SidebarItemRow::event(QEvent *event)
{
    const bool done = QWidget::event(event);
    // A new count changes the badge's width: it asks the row for a layout.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        placeBadge();
    return done;
}

void SidebarItemRow::placeBadge()
{
    if (!m_badge)
        return;
    const QSize size = m_badge->sizeHint();
    m_badge->setGeometry(width() - kSideMargin - kBadgeInset - size.width(), (height() - size.height()) / 2,
                         size.width(), size.height());
}

void installSidebarAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(sidebarAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace kelvoranth

#include "moc_sidebaritems.cpp"
