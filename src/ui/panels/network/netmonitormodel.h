#pragma once
// The connection table: one row per endpoint of the last listing, seven columns with texts,
// tool tips and colours. Each row's risk label is judged once when the rows are handed over,
// not per paint or sort comparison: a busy machine lists thousands of TIME_WAIT rows.
#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include "inventory/netconnection.h"

namespace kelvoranth {

class NetMonitorModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Protocol = 0, Local, Remote, State, Pid, Process, Risk, ColumnCount };
    // The sort value of a cell: the PID as a number, every other column its display text.
    static constexpr int SortRole = Qt::UserRole;

    explicit NetMonitorModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setConnections(const QList<NetConnection> &connections);
    void clearAll();
    // The record of a row; a default record (PID 0, state Unknown) for a row out of range.
    const NetConnection &at(int row) const;
    // The risk label of a row; empty for a row out of range.
    QString riskAt(int row) const;

private:
    QList<NetConnection> m_connections;
    QList<QString> m_risks;
};

} // namespace kelvoranth
