#pragma once
// The process table: one row per process of the last listing, seven columns with texts,
// tooltips, colours, one icon per executable and raw sort values. The signature column reads
// the signature service's memory cache at every paint and never verifies.
#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>

#include "inventory/processsnapshot.h"

namespace kelvoranth {

class ProcessExplorerModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name = 0, Pid, Cpu, Memory, Commit, Signature, Path, ColumnCount };
    // The sort value of a cell (numbers, case-folded text); Qt::EditRole gives the same.
    static constexpr int SortRole = Qt::UserRole;

    explicit ProcessExplorerModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Takes a new listing: rows of processes that are gone are removed, rows of processes
    // still there are updated in place and new processes are appended, so the view keeps its
    // selection and scroll position. A PID whose name or image changed is a new process.
    void setProcesses(const QList<ProcessSnapshot> &processes);
    void clearAll();
    // The record of a row; a record with PID 0 for a row out of range.
    const ProcessSnapshot &at(int row) const;
    // The executable's icon, looked up once per path (the generic file icon without one).
    QIcon iconForProcess(const ProcessSnapshot &process) const;
    // Tells the views that the signature cells of `row` (every row for -1) may read differently.
    void signaturesChanged(int row = -1);

private:
    QList<ProcessSnapshot> m_rows;
    mutable QHash<QString, QIcon> m_iconCache;
};

} // namespace kelvoranth
