#pragma once
// The processes that hold the unlocker's targets, one checkable row each, in the order the
// query found them. Every new row starts ticked; the page acts on the ticked rows.
#include <QAbstractTableModel>
#include <QList>

#include "inventory/processinfo.h"

namespace kelvoranth {

class ProcessTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CheckColumn = 0, PidColumn, NameColumn, ImageColumn, RightsColumn, ColumnCount };

    explicit ProcessTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setProcesses(const QList<ProcessInfo> &processes);
    void clearAll();
    void setAllChecked(bool checked);
    QList<quint32> checkedPids() const;
    // The ticked rows' records, in row order.
    QList<ProcessInfo> checkedProcesses() const;
    const QList<ProcessInfo> &processes() const { return rows; }
    int checkedCount() const;
    // A default record (PID 0) for a row outside the table.
    const ProcessInfo &at(int row) const;
    void emitCheckedCount();

signals:
    void checkedCountChanged(int count);

private:
    QList<ProcessInfo> rows;
    QList<bool> checkStates;
};

} // namespace kelvoranth
