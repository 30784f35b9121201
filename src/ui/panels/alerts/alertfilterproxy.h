#pragma once
// Which alerts the page shows: one severity or all, one source or all, and suspicious only
// (no informational events). Never sorts: visible rows keep the list's order, oldest first.
#include <QSortFilterProxyModel>

#include "services/alertevent.h"

namespace kelvoranth {

class AlertFilterProxy : public QSortFilterProxyModel
{
public:
    explicit AlertFilterProxy(QObject *parent = nullptr);

    // Written by the page, followed by invalidate().
    int severityFilter = -1;
    int sourceFilter = -1;
    bool suspiciousOnly = true;

    bool accepts(int severity, int source) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace kelvoranth
