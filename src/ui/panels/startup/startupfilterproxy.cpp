/*
 * Narrows the startup entries in two steps: the base class matches the search text, then, while
 * the suspicious switch is on, the entry's cached signature verdict decides.
 */
#include "ui/panels/startup/startupfilterproxy.h"

#include "inventory/signatureservice.h"
#include "ui/panels/startup/startupmodel.h"
#include "ui/panels/startup/startuptexts.h"

namespace kelvoranth {

StartupFilterProxy::StartupFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
}

void StartupFilterProxy::setSuspiciousOnly(bool on)
{
    if (on == m_suspiciousOnly)
        return;
    m_suspiciousOnly = on;
    invalidateFilter();
}

bool StartupFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return false;
    if (!m_suspiciousOnly)
        return true;
    const auto *model = qobject_cast<const StartupModel *>(sourceModel());
    if (!model)
        return false;
    // Reads the cache only, so an entry's answer can change after a verification; the page
    // invalidates the proxy then.
    return startuppage::isSuspicious(Singleton<SignatureService>::instance().cached(model->at(sourceRow).exePath));
}

} // namespace kelvoranth
