#pragma once
// The row a page's buttons act on is the selected one. The mouse and the arrow keys move the
// current index and the selection together, but a screen reader selects through the
// accessibility interface (QAccessibleTableInterface::selectRow), which changes only the
// selection: the highlight moves while the current index stays on the old row.
class QAbstractItemView;
class QModelIndex;

namespace kelvoranth {

// The first selected row of `view` (in its model's rows), or -1 without a selection.
int selectedRow(const QAbstractItemView *view);

// From now on a selection that leaves the current index outside it moves the current index
// onto the selected row, so that the arrow keys and the focus frame go on from what the user
// chose. Call it after the view has its model (the selection model comes with it).
void keepCurrentOnSelection(QAbstractItemView *view);

// When rows start..end under `parent` are about to go and the current index is among them,
// takes the current index away, so that the view moves neither it nor the selection onto a
// neighbour. (A view in single selection otherwise makes the next row current and selects it.)
// Call it from the view's rowsAboutToBeRemoved, before the toolkit's.
void forgetChoiceIn(QAbstractItemView *view, const QModelIndex &parent, int start, int end);

// Takes the selection and the current index away: rows that go afterwards move no choice onto
// a neighbour. For a table whose rows are all replaced by a new answer.
void forgetChoice(QAbstractItemView *view);

} // namespace kelvoranth
