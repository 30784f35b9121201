#pragma once
// The operation journal's records, newest first, with whether each may be undone here (its
// undo data is this program's own and the change succeeded), which the page decides, and
// which have been undone already.
#include <QAbstractTableModel>
#include <QList>

#include <functional>

#include "appcore/operationrecord.h"

namespace kelvoranth {

class OperationLogModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { TimeColumn = 0, CategoryColumn, ActionColumn, TargetColumn, ResultColumn, ColumnCount };

    explicit OperationLogModel(QObject *parent = nullptr);

    // Decides for each record as it arrives whether it offers an undo; without one, none does.
    void setUndoCheck(std::function<bool(const OperationRecord &)> check) { undoCheck = std::move(check); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // In the journal's order, oldest first.
    void setRecords(const QList<OperationRecord> &journal);
    void prependRecord(const OperationRecord &record);
    void clear();
    // The row of the same change shows it undone and offers no undo any more.
    void markUndone(const OperationRecord &record);
    // A default record (not undoable) for a row outside the list.
    OperationRecord at(int row) const;
    bool offersUndo(int row) const;

private:
    bool decide(const OperationRecord &record) const;

    QList<OperationRecord> records;
    QList<bool> undoOffered;
    std::function<bool(const OperationRecord &)> undoCheck;
};

} // namespace kelvoranth
