#pragma once
// The visible startup entries: the search (a fixed string, case-insensitive, against every
// column's text) and, when asked, only the entries whose cached signature is suspicious.
#include <QSortFilterProxyModel>

namespace kelvoranth {

class StartupFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit StartupFilterProxy(QObject *parent = nullptr);

    bool suspiciousOnly() const { return m_suspiciousOnly; }
    // Filters again only when the value changes.
    void setSuspiciousOnly(bool on);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    bool m_suspiciousOnly = false;
};

} // namespace kelvoranth
