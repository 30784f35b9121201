#pragma once
// The connection table's filter: the case-insensitive search over every column's display
// text, then optionally only one protocol.
#include <QSortFilterProxyModel>

namespace kelvoranth {

class NetFilterProxy : public QSortFilterProxyModel
{
public:
    explicit NetFilterProxy(QObject *parent = nullptr);

    // -1 both protocols, 0 TCP only, 1 UDP only. Written by the page, followed by invalidate().
    int protocolFilter = -1;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace kelvoranth
