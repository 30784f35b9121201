#include "ui/panels/alerts/alertfilterproxy.h"

#include "ui/panels/alerts/alertmodel.h"

namespace kelvoranth {

AlertFilterProxy::AlertFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{}

bool AlertFilterProxy::accepts(int severity, int source) const
{
    if (suspiciousOnly && severity == 0)
        return false;
    if (severityFilter >= 0 && severityFilter != severity)
        return false;
    return sourceFilter < 0 || source == sourceFilter;
}

bool AlertFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *model = sourceModel();
    if (!model)
        return true;
    const int severity = model->index(sourceRow, AlertModel::Severity, sourceParent).data(Qt::UserRole).toInt();
    const int source = model->index(sourceRow, AlertModel::Source, sourceParent).data(Qt::UserRole).toInt();
    return accepts(severity, source);
}

} // namespace kelvoranth
