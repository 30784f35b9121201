#pragma once
// Hides the entries whose whole text does not hold the search text; never reorders, so a
// visible row maps back to the service's index.
#include <QSortFilterProxyModel>

namespace kelvoranth {

class ClipboardFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSearch(const QString &text);
    QString search() const { return key; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString key;
};

} // namespace kelvoranth
