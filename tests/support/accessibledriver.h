#pragma once
// Drives widgets the way a screen reader does: through the toolkit's accessibility interface
// (its actions and its table selection), which Narrator reaches through UI Automation and Orca
// through AT-SPI. Header only, like pagedriver.h: the tests that use it link the widgets.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QWidget>

#include <functional>

namespace krtest {

inline QAccessibleInterface *accessibleOf(QObject *object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// Runs the named action (QAccessibleActionInterface::pressAction(), toggleAction() …) when
// the widget offers it; false when it does not.
inline bool doAccessibleAction(QWidget *widget, const QString &action)
{
    QAccessibleInterface *iface = accessibleOf(widget);
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

inline bool pressAccessibly(QWidget *widget)
{
    return doAccessibleAction(widget, QAccessibleActionInterface::pressAction());
}

inline bool toggleAccessibly(QWidget *widget)
{
    return doAccessibleAction(widget, QAccessibleActionInterface::toggleAction());
}

// Selects `row` of a table or list through its accessible table interface, as a screen reader
// selects a row: the selection changes, the current index is left to the view.
inline bool selectRowAccessibly(QAbstractItemView *view, int row)
{
    QAccessibleInterface *iface = accessibleOf(view);
    QAccessibleTableInterface *table = iface ? iface->tableInterface() : nullptr;
    return table && table->selectRow(row);
}

// What a screen reader hears as the control's name, and the states it announces (checked,
// expanded, …).
inline QString accessibleName(QObject *object)
{
    QAccessibleInterface *iface = accessibleOf(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

inline QAccessible::State accessibleState(QObject *object)
{
    QAccessibleInterface *iface = accessibleOf(object);
    return iface ? iface->state() : QAccessible::State();
}

// Every object a screen reader reaches below `root` by walking the accessible tree (children of
// children), not the widget tree: a widget left out of its parent's accessible children is not
// among them.
inline QList<QObject *> accessibleTreeObjects(QObject *root)
{
    QList<QObject *> found;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *iface, int depth) {
        if (!iface || depth > 64)
            return;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface *child = iface->child(i);
            if (!child)
                continue;
            if (QObject *object = child->object())
                found.append(object);
            walk(child, depth + 1);
        }
    };
    walk(accessibleOf(root), 0);
    return found;
}

// A widget Tab stops at: shown, enabled and taking the focus by Tab itself (a widget that hands
// its focus to another, as a combo box's line edit does, is reached through that one).
inline bool isFocusStop(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

// The focus stops of `window` in the order Tab visits them.
inline QList<QWidget *> focusStops(QWidget *window)
{
    QList<QWidget *> stops;
    QWidget *widget = window;
    do {
        widget = widget->nextInFocusChain();
        if (widget != window && widget->window() == window && isFocusStop(widget))
            stops.append(widget);
    } while (widget && widget != window);
    return stops;
}

// The accessible cell at (`row`, `column`) of a table or list, as a screen reader reaches it
// through the table interface; null when there is none.
inline QAccessibleInterface *accessibleCell(QAbstractItemView *view, int row, int column)
{
    QAccessibleInterface *iface = accessibleOf(view);
    QAccessibleTableInterface *table = iface ? iface->tableInterface() : nullptr;
    return table ? table->cellAt(row, column) : nullptr;
}

// Runs the Toggle action of that cell (a tick box's cell, or a row to select), as a screen
// reader does; false when the cell offers no such action.
inline bool toggleCellAccessibly(QAbstractItemView *view, int row, int column)
{
    QAccessibleInterface *cell = accessibleCell(view, row, column);
    QAccessibleActionInterface *actions = cell ? cell->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
        return false;
    actions->doAction(QAccessibleActionInterface::toggleAction());
    return true;
}

// The text a screen reader reads for a widget (a status line, a label): its accessible name.
inline QString accessibleText(QWidget *widget)
{
    return accessibleName(widget);
}

} // namespace krtest
