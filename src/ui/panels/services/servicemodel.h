#pragma once
// The services table: one row per service of the last listing, five columns (key name,
// display name, state, start type, PID) with texts, tooltips, state and start-type colours, a
// small service icon and raw sort values in the edit role. data() reads memory only.
#include <QAbstractTableModel>
#include <QIcon>
#include <QList>

#include "inventory/serviceitem.h"

namespace kelvoranth {

class ServiceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name = 0, DisplayName, State, StartType, Pid, ColumnCount };
    // The sort value of a cell: the state and start type as numbers, the PID as a number,
    // the names as text.
    static constexpr int SortRole = Qt::EditRole;

    explicit ServiceModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Replaces the listing; the icons are drawn again in the colours of the look then in force.
    void setItems(const QList<ServiceItem> &items);
    void clearAll();
    // The record of a row; a record with an empty name for a row out of range.
    const ServiceItem &at(int row) const;
    // The row of the service named `name` (as Windows compares names: case aside), or -1.
    int rowOf(const QString &name) const;
    const QList<ServiceItem> &items() const { return m_items; }
    // Running services over the whole listing, whatever a filter shows.
    int runningCount() const;

    static QString stateToolTip(const ServiceItem &item);
    static QString startTypeToolTip(ServiceStartType type);

private:
    QList<ServiceItem> m_items;
    mutable QIcon m_activeIcon;
    mutable QIcon m_inactiveIcon;
};

} // namespace kelvoranth
