#pragma once
// Where the keyboard focus goes when the control that holds it is turned off. The toolkit hands
// the focus of a control being disabled to the next control in the Tab order, and that may be
// the one that empties a list or ends a process: a second Space or Enter would press it. A page
// names instead where the user goes on: the outcome of the action (its status line, its log,
// the list it acted on) or a neighbour that changes nothing. Where a page names nothing (or a
// place that cannot take the focus), the window passes the focus on with safeFocusAfter(),
// which never chooses a control marked destructive.
class QWidget;

namespace kelvoranth {

// Marks `control` as one whose press empties, deletes or ends something (清空…, 删除…, 结束…):
// the focus of a control turned off or hidden never moves on to it by itself.
void markDestructive(QWidget *control);
bool isDestructive(const QWidget *control);

// Enables or disables `control`. Disabled while it holds its window's focus (the window may be
// inactive: a consent dialog is up), the focus goes to `continueAt` first, when that can
// take it and is not destructive; `continueAt` may be a label (the outcome line), which a
// screen reader then reads.
void setEnabledKeepingPlace(QWidget *control, bool enabled, QWidget *continueAt);

// `control` holds its window's focus (whether or not the window is the active one).
bool holdsFocus(const QWidget *control);

// The focus that setEnabledKeepingPlace() put on `parkedAt` comes back to `control` when the
// user has not moved it since and `control` can take it again (the action it started is over).
void returnFocus(QWidget *parkedAt, QWidget *control);

// Where the focus goes on from `from`, a control turned off or hidden while it held the focus:
// the nearest control under `within` that Tab stops at and that is not destructive, after
// `from` in the Tab order (before it when `forward` is false), else the nearest one the other
// way; null when there is none.
QWidget *safeFocusAfter(QWidget *from, QWidget *within, bool forward = true);

} // namespace kelvoranth
