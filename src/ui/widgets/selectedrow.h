#pragma once
// The row a page's buttons act on is the selected one. The mouse and the arrow keys move the
// current index and the selection together, but a screen reader selects through the
// accessibility interface (QAccessibleTableInterface::selectRow), which changes only the
// selection: the highlight moves while the current index stays on the old row.
class QAbstractItemView;

namespace kelvoranth {

// The first selected row of `view` (in its model's rows), or -1 without a selection.
int selectedRow(const QAbstractItemView *view);

// From now on a selection that leaves the current index outside it moves the current index
// onto the selected row, so that the arrow keys and the focus frame go on from what the user
// chose. Call it after the view has its model (the selection model comes with it).
void keepCurrentOnSelection(QAbstractItemView *view);

} // namespace kelvoranth
