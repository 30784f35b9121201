#include "ui/panels/processes/processfilterproxy.h"

#include "inventory/signatureservice.h"
#include "ui/panels/processes/processexplorermodel.h"

namespace kelvoranth {

ProcessFilterProxy::ProcessFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
    setFilterRole(Qt::DisplayRole);
    setSortRole(ProcessExplorerModel::SortRole);
}

bool ProcessFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const bool accepted = QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
    if (!accepted || !signatureFilterActive)
        return accepted;
    const auto *model = qobject_cast<const ProcessExplorerModel *>(sourceModel());
    if (!model)
        return accepted;
    const SignatureStatus state = Singleton<SignatureService>::instance().cached(model->at(sourceRow).exePath);
    return static_cast<int>(state) == wantedSignature;
}

} // namespace kelvoranth
