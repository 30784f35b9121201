#include "ui/panels/uninstaller/uninstallfilterproxy.h"

#include "ui/panels/uninstaller/uninstallmodel.h"

namespace kelvoranth {

UninstallFilterProxy::UninstallFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
    setFilterRole(Qt::DisplayRole);
    setSortRole(UninstallModel::SortRole);
}

bool UninstallFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return false;
    const auto *model = qobject_cast<const UninstallModel *>(sourceModel());
    if (!model)
        return true;
    const UninstallEntry &entry = model->at(sourceRow);
    if (hideSystem && UninstallModel::isSystemComponent(entry))
        return false;
    return adviceFilter.isEmpty() || UninstallModel::aiAdviceFor(entry) == adviceFilter;
}

} // namespace kelvoranth
