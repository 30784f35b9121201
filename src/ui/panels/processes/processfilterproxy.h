#pragma once
// The process table's filter and sort: the case-insensitive text search over every column's
// display text, and optionally only the rows whose cached signature state is the wanted one.
// Sorts by the model's raw sort values.
#include <QSortFilterProxyModel>

namespace kelvoranth {

class ProcessFilterProxy : public QSortFilterProxyModel
{
public:
    explicit ProcessFilterProxy(QObject *parent = nullptr);

    // Written by the page, followed by invalidate().
    int wantedSignature = 0;
    bool signatureFilterActive = false;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace kelvoranth
