#pragma once
// Where the keyboard focus goes when the control that holds it is turned off. The toolkit hands
// the focus of a control being disabled to the next control in the Tab order, and that may be
// the one that empties a list or ends a process: a second Space or Enter would press it. A page
// names instead where the user goes on: the outcome of the action (its status line, its log,
// the list it acted on) or a neighbour that changes nothing.
class QWidget;

namespace kelvoranth {

// Enables or disables `control`. Disabled while it holds its window's focus (the window may be
// inactive: a consent dialog is up), the focus goes to `continueAt` first, when that can
// take it; `continueAt` may be a label (the outcome line), which a screen reader then reads.
void setEnabledKeepingPlace(QWidget *control, bool enabled, QWidget *continueAt);

// `control` holds its window's focus (whether or not the window is the active one).
bool holdsFocus(const QWidget *control);

// The focus that setEnabledKeepingPlace() put on `parkedAt` comes back to `control` when the
// user has not moved it since and `control` can take it again (the action it started is over).
void returnFocus(QWidget *parkedAt, QWidget *control);

} // namespace kelvoranth
