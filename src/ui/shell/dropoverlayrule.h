#pragma once
// Where the drop host's overlay must lie and whether it shows, decided from facts about the
// main window, the drop zone and the pointer. Pure: the broker asks the platform and hands
// the answers in, the tests hand in a table.
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>

#include "base/dropchannel.h"

namespace kelvoranth::drop {

// How far around the drop zone a drag from another program already shows the overlay.
inline constexpr int kDragMargin = 40;

struct OverlayFacts {
    // The drop zone is shown and its window is not minimised.
    bool zoneShown = false;
    // The drop zone's rectangle in global device-independent coordinates.
    QRect zone;
    // The window's background colour, sent with a visible overlay.
    QString background;
    // Asked only when needed, in this order: whether a modal dialog or a popup of ours is
    // open (a "yes" hides the overlay: it would lie over the dialog, and a click meant for the
    // dialog would open the host's file picker); then, stopping at the first "no", whether the
    // main window (or a window it owns) is in front; whether the primary button is down; where
    // the pointer is; whether the window under the pointer is ours or the drop host's.
    std::function<bool()> dialogOrPopupOpen;
    std::function<bool()> windowInFront;
    std::function<bool()> buttonDown;
    std::function<QPoint()> cursor;
    std::function<bool()> pointerOverOwnOrHost;
};

// The overlay covers the zone while the zone is shown, no dialog or popup of ours is open,
// and either the main window is in front, or a drag is under way (button down) with the pointer inside the zone grown
// by kDragMargin on every side, edges included, over a window of ours or of the host. Otherwise the hidden form.
Geometry decideOverlay(const OverlayFacts &facts);

} // namespace kelvoranth::drop
