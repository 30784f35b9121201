#pragma once
// The one focus ring of the program's controls. Every control the style draws a focus frame
// for (push and tool buttons, check boxes, radio buttons, item views that keep theirs) gets a
// solid ring two pixels wide in the theme's focus colour, instead of the platform style's
// dotted or pale frame (the pale one was under 2:1 against a button). A control filled with a
// colour the ring would vanish on (an accent button) gets the ring in its own text colour,
// which the theme keeps readable on every fill.
#include <QColor>
#include <QProxyStyle>

class QPainter;
class QPalette;
class QRectF;
class QWidget;

namespace kelvoranth {

class FocusRingStyle : public QProxyStyle
{
    Q_OBJECT

public:
    // Over the platform's own style.
    FocusRingStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;

    // The ring's colour for a control of `palette`: the theme's focus colour, or the control's
    // text colour where the focus colour is under 3:1 against the control's own background.
    static QColor ringColour(const QPalette &palette, const QWidget *widget);

    // The ring itself, inside `outer`, in the theme's focus colour unless told otherwise: also
    // for the controls that paint their own (switches, the current row of a table).
    static void drawRing(QPainter *painter, const QRectF &outer, qreal radius, const QColor &colour = QColor());
};

} // namespace kelvoranth
