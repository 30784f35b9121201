#pragma once
// What the missing title bar of the frameless main window would give: moving, maximising and
// raising it, through the toolkit's own window operations.
#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

class QWidget;

namespace kelvoranth::platform {

class WindowChrome
{
public:
    WindowChrome() = delete;

    static bool isWayland();
    static QString platformName();
    static void toggleMaximize(QWidget *window);
    static void bringToFront(QWidget *window);
    // Asks the system to move the window with the pointer; true when it took over.
    static bool beginDrag(QWidget *window);
    // Asks the system to resize the window from `edges` with the pointer; true when it took
    // over.
    static bool beginResize(QWidget *window, Qt::Edges edges);

    // How wide the invisible resize border inside the frameless window's edge is.
    static constexpr int kResizeBorder = 6;
    // The edges a press at `position` (window coordinates) resizes the window of `size` from:
    // none inside the border, one along an edge, two in a corner (a corner reaches twice the
    // border along each edge, so it is easy to hit).
    static Qt::Edges resizeEdges(const QSize &size, const QPoint &position, int border = kResizeBorder);
    // The smallest size the window may take on a screen whose work area is `available`:
    // `wanted`, shrunk to what the work area holds, so that no part (the status bar) lies
    // under the taskbar of a small or highly scaled screen.
    static QSize fittedMinimumSize(const QSize &wanted, const QSize &available);
    // Where the window opens on a screen whose work area is `available` (in the screens'
    // shared coordinates): `wanted`, shrunk to what the work area holds, in the middle of it.
    // Without a known work area, `wanted` at the origin.
    static QRect openingGeometry(const QSize &wanted, const QRect &available);
    // Where a maximised window lies, relative to its monitor's top left corner, and how large
    // it is: the monitor's work area, never the whole monitor (the taskbar stays visible).
    static QRect maximizedArea(const QRect &monitor, const QRect &workArea);

    // The point a hit-test or mouse message carries in its lParam, in screen pixels: the low
    // word is x and the high word y, each a signed 16-bit value, as GET_X_LPARAM and
    // GET_Y_LPARAM read them ("WM_NCHITTEST message"); monitors left of or above the primary
    // one have negative coordinates.
    static QPoint pointFromLParam(qintptr lParam);
    // `screenPixel` in the window's own device-independent coordinates, for a window whose
    // top left corner lies at `windowOrigin` (screen pixels) and which is drawn at
    // `devicePixelRatio` device pixels per unit. Pixels of a scaled window round down to the
    // unit they lie in.
    static QPoint windowPosition(const QPoint &screenPixel, const QPoint &windowOrigin, qreal devicePixelRatio);
};

} // namespace kelvoranth::platform
