#include "ui/panels/clipboard/clipboardfilterproxy.h"

#include "ui/panels/clipboard/clipboardhistorymodel.h"
#include "ui/panels/clipboard/clipboardtexts.h"

namespace kelvoranth {

void ClipboardFilterProxy::setSearch(const QString &text)
{
    key = text;
    invalidateFilter();
}

bool ClipboardFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, ClipboardHistoryModel::Content, sourceParent);
    return clipboardpage::matches(index.data(ClipboardHistoryModel::FullTextRole).toString(), key);
}

} // namespace kelvoranth
