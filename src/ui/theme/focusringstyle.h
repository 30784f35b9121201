#pragma once
// The one focus ring of the program's controls. Every control the style draws a focus frame
// for (push and tool buttons, check boxes, radio buttons, item views that keep theirs) gets a
// solid ring two pixels wide in the theme's focus colour, instead of the platform style's
// dotted or pale frame (the pale one was under 2:1 against a button). A control filled with a
// colour the ring would vanish on (an accent button) gets the ring in its own text colour,
// which the theme keeps readable on every fill.
//
// A control a style sheet draws whole (a tool button, the drop-down buttons among them, a spin
// box, a slider; a text field, whose sheet gives it a one-pixel border at most) gets no focus
// frame from the sheet: it gets the ring over its own border while
// it holds the focus, from the first time it takes it, whatever its sheet says.
//
// A tree or a list draws the ring round its box while it holds the focus, as a read-only box.
// One a page names (ringCurrentItem) draws it round its current item's row instead, drawn here
// and not by the platform style, which draws such a frame in some styles and none in others.
//
// A box that shows text or rows but takes no typing (a read-only log or result box, a table
// with no row to be current) draws no caret and no current row: a keyboard user who reaches
// it (by Tab, or where a page puts the focus after an action) would see the focus nowhere.
// Such a box gets the same ring over its own border, above what it shows, while it holds the
// focus: every read-only text box of the program from the moment the style is in force, and
// the boxes a page names (ringBox).
#include <QColor>
#include <QProxyStyle>

#include <functional>

class QAbstractItemView;
class QAbstractScrollArea;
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
    // Sees that every read-only text box (QTextEdit, QPlainTextEdit, also one made read-only
    // later) draws the ring while it holds the focus.
    void polish(QApplication *application) override;
    using QProxyStyle::polish;

    // The ring's colour for a control of `palette`: the theme's focus colour, or the control's
    // text colour where the focus colour is under 3:1 against the control's own background.
    static QColor ringColour(const QPalette &palette, const QWidget *widget);

    // The ring itself, inside `outer`, in the theme's focus colour unless told otherwise: also
    // for the controls that paint their own (switches, the current row of a table).
    static void drawRing(QPainter *painter, const QRectF &outer, qreal radius, const QColor &colour = QColor());

    // `box` draws the ring over its border (of `radius`) while it holds the focus and `when`,
    // if given, says so.
    static void ringBox(QAbstractScrollArea *box, std::function<bool()> when = {}, int radius = 8);
    // `control` draws the ring over its border (of `radius`) while it holds the focus.
    static void ringControl(QWidget *control, int radius = 8);
    // `control`'s sheet draws a focus look of its own, one a row of such controls shares (the
    // title bar's square frames): the ring does not go over it too.
    static void drawsOwnFocus(QWidget *control);
    // `view` draws the ring while it holds the focus and has no current item (an empty table);
    // with one, the style's ring goes round the current item instead.
    static void ringWhileNothingCurrent(QAbstractItemView *view, int radius = 8);
    // `view` draws the ring round its current item's row while it holds the focus, whatever the
    // platform style, and no focus frame of the style's beside it; round its box (of
    // `boxRadius`) while it has no current item. It paints its items through a delegate of its
    // own from then on.
    static void ringCurrentItem(QAbstractItemView *view, int boxRadius = 8);
};

} // namespace kelvoranth
