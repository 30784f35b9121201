#include "ui/widgets/focuskeep.h"

#include <QVariant>
#include <QWidget>

namespace kelvoranth {

namespace {

// The dynamic property that marks a destructive control; tests and the window read it through
// isDestructive().
constexpr char kDestructive[] = "krDestructive";

// A control the Tab key stops at.
bool isStop(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
           !widget->focusProxy();
}

QString kindOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

bool isSafeStop(const QWidget *widget, const QWidget *within)
{
    return widget && within->isAncestorOf(widget) && widget->isVisible() && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() && !isDestructive(widget);
}

} // namespace

void markDestructive(QWidget *control)
{
    if (control)
        control->setProperty(kDestructive, true);
}

bool isDestructive(const QWidget *control)
{
    return control && control->property(kDestructive).toBool();
}

bool holdsFocus(const QWidget *control)
{
    return control && control->window()->focusWidget() == control;
}

void setEnabledKeepingPlace(QWidget *control, bool enabled, QWidget *continueAt)
{
    if (!control)
        return;
    // setFocus() on a widget without a focus policy of its own (a label) is allowed: it holds
    // the focus until the user moves on with Tab, from its place in the order.
    if (!enabled && holdsFocus(control) && continueAt && continueAt != control && continueAt->isEnabled() &&
        continueAt->isVisibleTo(control->window()) && !isDestructive(continueAt))
        continueAt->setFocus(Qt::OtherFocusReason);
    control->setEnabled(enabled);
}

void returnFocus(QWidget *parkedAt, QWidget *control)
{
    if (!parkedAt || !control || !holdsFocus(parkedAt) || !control->isEnabled() ||
        !control->isVisibleTo(control->window()))
        return;
    control->setFocus(Qt::OtherFocusReason);
}

QWidget *safeFocusAfter(QWidget *from, QWidget *within, bool forward)
{
    if (!from || !within)
        return nullptr;
    const auto step = [](QWidget *widget, bool ahead) {
        return ahead ? widget->nextInFocusChain() : widget->previousInFocusChain();
    };
    // Beside it: on along the run of `within`'s controls the focus chain holds it in, then back.
    for (const bool ahead : {forward, !forward}) {
        for (QWidget *widget = step(from, ahead); widget && widget != from && within->isAncestorOf(widget);
             widget = step(widget, ahead))
            if (isSafeStop(widget, within))
                return widget;
    }
    // A chain that leaves `within` and comes back (controls built later, ordered by hand): once
    // round the whole window.
    for (QWidget *widget = step(from, forward); widget && widget != from; widget = step(widget, forward))
        if (isSafeStop(widget, within))
            return widget;
    return nullptr;
}

FocusSpot focusSpotIn(QWidget *list)
{
    FocusSpot spot;
    QWidget *focused = list ? list->window()->focusWidget() : nullptr;
    if (!focused || !list->isAncestorOf(focused))
        return spot;
    spot.kind = kindOf(focused);
    // Counted along the Tab order from the window, which is the order the list is seen in.
    int before = 0;
    QWidget *window = list->window();
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if (widget == focused) {
            spot.place = before;
            break;
        }
        if (list->isAncestorOf(widget) && isStop(widget) && kindOf(widget) == spot.kind)
            ++before;
    }
    return spot;
}

QWidget *controlAtSpot(QWidget *list, const FocusSpot &spot)
{
    if (!list || !spot.isValid())
        return nullptr;
    QWidget *last = nullptr;
    int place = 0;
    QWidget *window = list->window();
    for (QWidget *widget = window->nextInFocusChain(); widget && widget != window;
         widget = widget->nextInFocusChain()) {
        if (!list->isAncestorOf(widget) || !isStop(widget) || kindOf(widget) != spot.kind)
            continue;
        if (place++ == spot.place)
            return widget;
        last = widget;
    }
    return last;
}

QWidget *focusSpot(QWidget *list, const FocusSpot &spot, QWidget *fallback)
{
    QWidget *target = controlAtSpot(list, spot);
    if (!target && isStop(fallback))
        target = fallback;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
    return target;
}

RelistFocusKeeper::RelistFocusKeeper(QWidget *list, QWidget *fallback)
    : m_list(list), m_fallback(fallback), m_spot(focusSpotIn(list))
{
    if (m_spot.isValid())
        m_held = list->window()->focusWidget();
}

RelistFocusKeeper::~RelistFocusKeeper()
{
    // The control is still there to hold the focus, or the user has been elsewhere all along.
    if (!m_list || !m_spot.isValid() || (m_held && isStop(m_held)))
        return;
    focusSpot(m_list, m_spot, m_fallback);
}

} // namespace kelvoranth
