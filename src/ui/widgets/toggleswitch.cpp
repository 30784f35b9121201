#include "ui/widgets/toggleswitch.h"

#include <QEvent>
#include <QPainter>

#include "ui/theme/focusringstyle.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

// The track, and around it room for the focus ring: a ring of two pixels, one pixel clear of
// the track, so that it shows beside a track of the same colour (a switch that is on).
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kRingMargin = 3;

} // namespace

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

QSize ToggleSwitch::sizeHint() const
{
    return QSize(kTrackWidth + 2 * kRingMargin, kTrackHeight + 2 * kRingMargin);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        // The program's focus ring (see FocusRingStyle), around the track.
        FocusRingStyle::drawRing(&painter, QRectF(rect()), height() / 2.0 - 1);
    }
    painter.setPen(Qt::NoPen);
    // Faded when disabled, so it does not read as a live control beside one that is.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF track(kRingMargin, kRingMargin, kTrackWidth, kTrackHeight);
    const qreal radius = track.height() / 2.0;
    painter.setBrush(theme::fromHex(isChecked() ? theme::accent() : theme::slate300()));
    painter.drawRoundedRect(track, radius, radius);
    // No animation: the knob jumps.
    const qreal diameter = track.height() - 4;
    const qreal left = isChecked() ? track.right() - 2 - diameter : track.left() + 2;
    painter.setBrush(theme::fromHex(theme::white()));
    painter.drawEllipse(QRectF(left, track.top() + 2, diameter, diameter));
}

void ToggleSwitch::changeEvent(QEvent *event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace kelvoranth

#include "moc_toggleswitch.cpp"
