#include "ui/widgets/toggleswitch.h"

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
    const qreal radius = height() / 2.0;
    painter.setBrush(theme::fromHex(isChecked() ? theme::accent() : theme::slate300()));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
    // No animation: the knob jumps.
    const int diameter = height() - 4;
    const int left = isChecked() ? width() - 2 - diameter : 2;
    painter.setBrush(theme::fromHex(theme::white()));
    painter.drawEllipse(QRectF(left, 2, diameter, diameter));
}

} // namespace kelvoranth

#include "moc_toggleswitch.cpp"
