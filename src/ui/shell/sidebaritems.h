#pragma once
// The sidebar's controls as a screen reader meets them (Narrator through UI Automation, Orca
// through AT-SPI): a group header that says whether its group is open, and an item row whose
// badge is read as part of the item's name instead of as an unnamed object of its own.
#include <QColor>
#include <QIcon>
#include <QString>
#include <QToolButton>
#include <QWidget>

namespace kelvoranth {

// A group's header: its title, and at its right end the number of its items and the arrow
// that shows whether the group is open. One button, so one focus stop, which folds and opens
// the group; a screen reader hears it as expanded or collapsed.
class SidebarGroupButton : public QToolButton
{
    Q_OBJECT

public:
    explicit SidebarGroupButton(const QString &title, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    // Shows `arrow` at the right end and tells a screen reader of a change.
    void setExpanded(bool expanded, const QIcon &arrow);
    QString count() const { return m_count; }
    QColor countColour() const { return m_countColour; }
    void setCount(const QString &count, const QColor &colour);

    // The room the count and the arrow take at the right end, which the title leaves free.
    static constexpr int kTrailingRoom = 44;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_expanded = false;
    QIcon m_arrow;
    QString m_count;
    QColor m_countColour;
};

class BadgeLabel;

// An item of the sidebar: its button fills the row's box, and its badge, when it has one, sits
// inside that box at the right end, over the button. So every item has one size, with a badge
// or without, and the focus frame goes round the badge too. The badge shows what the button's
// name already says (its count) or a fixed tag: a screen reader reaches only the button.
class SidebarItemRow : public QWidget
{
    Q_OBJECT

public:
    // The room between the row's edges and the item's box (the button, which draws it).
    static constexpr int kSideMargin = 8;
    static constexpr int kEndMargin = 1;

    SidebarItemRow(QToolButton *button, QWidget *parent = nullptr);
    void setBadge(BadgeLabel *badge);

protected:
    bool event(QEvent *event) override;

private:
    void placeBadge();

    BadgeLabel *m_badge = nullptr;
};

// Makes the toolkit's accessibility use the interfaces above; called before the first of these
// widgets is made (the sidebar's constructor).
void installSidebarAccessibility();

} // namespace kelvoranth
