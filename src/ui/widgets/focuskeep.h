#pragma once
// Where the keyboard focus goes when the control that holds it is turned off. The toolkit hands
// the focus of a control being disabled to the next control in the Tab order, and that may be
// the one that empties a list or ends a process: a second Space or Enter would press it. A page
// names instead where the user goes on: the outcome of the action (its status line, its log,
// the list it acted on) or a neighbour that changes nothing. Where a page names nothing (or a
// place that cannot take the focus), the window passes the focus on with safeFocusAfter(),
// which never chooses a control marked destructive.
#include <QPointer>
#include <QString>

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

// A relist builds a page's rows anew (its cards, their switches and buttons), and the control that
// held the focus may go with its row: the toolkit then leaves the focus on the row's container,
// which no Tab stops at and which has no name, or passes it to whatever comes next in the order.
// The user was at a place in the list, doing one kind of thing; the focus stays there: on the
// control of the same kind now at that place.
//
// The kind of a control is its object name (its class where it has none); its place is how many
// shown controls of that kind come before it under the list, in the Tab order.
struct FocusSpot {
    QString kind;
    int place = -1;
    bool isValid() const { return place >= 0; }
};

// The spot of the control that holds the focus under `list`; an invalid one when the focus is
// elsewhere (or on the list itself).
FocusSpot focusSpotIn(QWidget *list);

// The shown control of the spot's kind at its place under `list`, or the last shown one of that
// kind when fewer remain; null when none is shown.
QWidget *controlAtSpot(QWidget *list, const FocusSpot &spot);

// Gives the focus to the control at `spot` under `list`, else to `fallback` when Tab stops at it;
// never to a container. Returns where it went, null when nowhere.
QWidget *focusSpot(QWidget *list, const FocusSpot &spot, QWidget *fallback);

// For a relist done in one go: notes where the focus is under `list` when built, and when
// destroyed, if the control that held it no longer takes it (deleted, hidden, turned off), hands
// the focus to the control of the same kind now at its place (focusSpot).
class RelistFocusKeeper
{
public:
    RelistFocusKeeper(QWidget *list, QWidget *fallback);
    ~RelistFocusKeeper();
    RelistFocusKeeper(const RelistFocusKeeper &) = delete;
    RelistFocusKeeper &operator=(const RelistFocusKeeper &) = delete;

private:
    QPointer<QWidget> m_list;
    QPointer<QWidget> m_fallback;
    QPointer<QWidget> m_held;
    FocusSpot m_spot;
};

} // namespace kelvoranth
