#pragma once
// The installed-software table's filter and sort: the case-insensitive text search over every
// column's display text, one advice label, and system components hidden (on at start). Sorts
// by the model's raw sort values.
#include <QSortFilterProxyModel>
#include <QString>

namespace kelvoranth {

class UninstallFilterProxy : public QSortFilterProxyModel
{
public:
    explicit UninstallFilterProxy(QObject *parent = nullptr);

    // Written by the page, followed by invalidate(). An empty label lets every row through.
    QString adviceFilter;
    bool hideSystem = true;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace kelvoranth
