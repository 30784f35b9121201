#include "ui/widgets/selectedrow.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <algorithm>

namespace kelvoranth {

int selectedRow(const QAbstractItemView *view)
{
    const QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return -1;
    QModelIndexList indexes = selection->selectedIndexes();
    if (indexes.isEmpty())
        return -1;
    const auto top = std::min_element(indexes.cbegin(), indexes.cend(),
                                      [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return top->row();
}

void keepCurrentOnSelection(QAbstractItemView *view)
{
    QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return;
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, view, [view, selection] {
        const int row = selectedRow(view);
        if (row < 0)
            return;
        const QModelIndex current = selection->currentIndex();
        if (current.isValid() && selection->isSelected(current))
            return;
        const int column = current.isValid() ? current.column() : 0;
        const QModelIndex target = selection->model()->index(row, column, view->rootIndex());
        // NoUpdate: the selection is already what the user chose.
        selection->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
    });
}

void forgetChoiceIn(QAbstractItemView *view, const QModelIndex &parent, int start, int end)
{
    QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return;
    const QModelIndex current = selection->currentIndex();
    if (!current.isValid() || current.parent() != parent || current.row() < start || current.row() > end)
        return;
    // The going row's selection goes with the row, by the selection model's own doing.
    selection->clearCurrentIndex();
}

void forgetChoice(QAbstractItemView *view)
{
    QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return;
    selection->clearSelection();
    selection->clearCurrentIndex();
}

} // namespace kelvoranth
