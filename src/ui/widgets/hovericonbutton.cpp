#include "ui/widgets/hovericonbutton.h"

namespace kelvoranth {

HoverIconButton::HoverIconButton(QWidget *parent) : QPushButton(parent)
{}

void HoverIconButton::enterEvent(QEnterEvent *event)
{
    if (isEnabled() && !hoverIcon.isNull())
        setIcon(hoverIcon);
    QPushButton::enterEvent(event);
}

void HoverIconButton::leaveEvent(QEvent *event)
{
    if (!normalIcon.isNull())
        setIcon(normalIcon);
    QPushButton::leaveEvent(event);
}

} // namespace kelvoranth

#include "moc_hovericonbutton.cpp"
