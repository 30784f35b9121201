#include "ui/shell/dropoverlayrule.h"

namespace kelvoranth::drop {

namespace {

bool ask(const std::function<bool()> &question)
{
    return question && question();
}

} // namespace

Geometry decideOverlay(const OverlayFacts &facts)
{
    if (!facts.zoneShown || facts.zone.isEmpty() || ask(facts.dialogOrPopupOpen))
        return Geometry();
    bool show = ask(facts.windowInFront);
    if (!show && ask(facts.buttonDown) && facts.cursor) {
        const QRect grown = facts.zone.adjusted(-kDragMargin, -kDragMargin, kDragMargin, kDragMargin);
        show = grown.contains(facts.cursor()) && ask(facts.pointerOverOwnOrHost);
    }
    if (!show)
        return Geometry();
    return Geometry{facts.zone.x(), facts.zone.y(), facts.zone.width(), facts.zone.height(), true, facts.background};
}

} // namespace kelvoranth::drop
