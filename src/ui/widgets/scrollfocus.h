#pragma once
// Scroll areas whose content holds the focus stops.
class QScrollArea;

namespace kelvoranth {

// Takes `area` out of the Tab order: Tab goes straight to the first control inside, and the
// control the keyboard's focus reaches is scrolled into view. (The toolkit scrolls an area to
// its focused child only when Tab moves from a child inside it, not when the focus comes from
// outside or goes back with Shift+Tab.) A click does not scroll the content under the mouse.
void keepFocusedChildInView(QScrollArea *area);

} // namespace kelvoranth
