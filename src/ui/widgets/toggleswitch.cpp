#include "ui/widgets/toggleswitch.h"

#include <QEvent>
#include <QPainter>

#include "ui/theme/theme.h"

namespace kelvoranth {

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(40, 22);
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(40, 22);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Faded when disabled, so it does not read as a live control beside one that is.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const qreal radius = height() / 2.0;
    painter.setBrush(theme::fromHex(isChecked() ? theme::accent() : theme::slate300()));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
    // No animation: the knob jumps.
    const int diameter = height() - 4;
    const int left = isChecked() ? width() - 2 - diameter : 2;
    painter.setBrush(theme::fromHex(theme::white()));
    painter.drawEllipse(QRectF(left, 2, diameter, diameter));
}

void ToggleSwitch::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace kelvoranth

#include "moc_toggleswitch.cpp"
