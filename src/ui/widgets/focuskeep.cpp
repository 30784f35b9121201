#include "ui/widgets/focuskeep.h"

#include <QWidget>

namespace kelvoranth {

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
        continueAt->isVisibleTo(control->window()))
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

} // namespace kelvoranth
