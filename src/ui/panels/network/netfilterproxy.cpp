/*
 * Narrows and sorts the connection rows: a row must first pass the text search of the base class
 * and then the protocol choice, which reads the connection from the source model rather than its
 * cell text.
 */
#include "ui/panels/network/netfilterproxy.h"

#include "ui/panels/network/netmonitormodel.h"

namespace kelvoranth {

NetFilterProxy::NetFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
    setFilterRole(Qt::DisplayRole);
    setSortRole(NetMonitorModel::SortRole);
}

bool NetFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return false;
    if (protocolFilter < 0)
        return true;
    // Over another kind of model the protocol cannot be read, so the text search alone decides.
    const auto *model = qobject_cast<const NetMonitorModel *>(sourceModel());
    if (!model)
        return true;
    return model->at(sourceRow).protocol == protocolFilter;
}

} // namespace kelvoranth
