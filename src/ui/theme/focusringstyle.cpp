#include "ui/theme/focusringstyle.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QWidget>

#include "ui/theme/theme.h"

namespace kelvoranth {

namespace {

// Non-text contrast (WCAG 2.1, 1.4.11): a focus indicator needs 3:1 against what is beside it.
constexpr double kRingContrast = 3.0;
constexpr qreal kRingWidth = 2.0;

} // namespace

FocusRingStyle::FocusRingStyle() = default;

QColor FocusRingStyle::ringColour(const QPalette &palette, const QWidget *widget)
{
    const QColor ring = theme::fromHex(theme::focusRing());
    // The style sheet puts a control's own background into its background role (and its text
    // colour into its foreground role) when it polishes the control.
    QColor behind = palette.color(widget ? widget->backgroundRole() : QPalette::Button);
    if (behind.alpha() < 255)
        behind = palette.color(QPalette::Window);
    if (theme::contrastRatio(ring, behind) >= kRingContrast)
        return ring;
    return palette.color(widget ? widget->foregroundRole() : QPalette::ButtonText);
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element != PE_FrameFocusRect || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor colour = ringColour(option->palette, widget);
    QRectF rect = option->rect;
    qreal radius = 4;
    // A push button's frame is given around its text, inside the padding: the ring goes along
    // the button's own rounded border instead, clear of the text. On a fill it would vanish
    // against the page at the very edge: there it sits two pixels inside, in the fill.
    if (qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget)) {
        // Around the box and its text together, in the room the sheet's padding keeps.
        rect = QRectF(widget->rect());
    } else if (qobject_cast<const QPushButton *>(widget)) {
        const qreal inset = colour == theme::fromHex(theme::focusRing()) ? 0 : 2;
        rect = QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset);
        radius = 8 - inset;
    }
    if (rect.width() < 2 * kRingWidth || rect.height() < 2 * kRingWidth)
        return;
    drawRing(painter, rect, radius, colour);
}

void FocusRingStyle::drawRing(QPainter *painter, const QRectF &outer, qreal radius, const QColor &colour)
{
    const qreal half = kRingWidth / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour.isValid() ? colour : theme::fromHex(theme::focusRing()), kRingWidth));
    painter->drawRoundedRect(outer.adjusted(half, half, -half, -half), radius, radius);
    painter->restore();
}

} // namespace kelvoranth

#include "moc_focusringstyle.cpp"
