#include "ui/widgets/focuskeep.h"

#include <QVariant>
#include <QWidget>

namespace kelvoranth {

namespace {

// The dynamic property that marks a destructive control; tests and the window read it through
// isDestructive().
constexpr char kDestructive[] = "krDestructive";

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

} // namespace kelvoranth
