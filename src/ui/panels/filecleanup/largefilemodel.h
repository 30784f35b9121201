#pragma once
// The large-file finder's table: one row per file the scan returned, largest first, with the
// rule-based removal advice of each.
#include <QDateTime>
#include <QList>
#include <QSortFilterProxyModel>

#include <functional>

#include "services/largefileitem.h"
#include "ui/panels/filecleanup/filelistmodel.h"

namespace kelvoranth {

class LargeFileModel : public FileListModel<LargeFileItem>
{
    Q_OBJECT

public:
    enum Column { Name = 0, Size, Modified, Advice, Path, ColumnCount };
    // Raw values: bytes, times, advice levels and case-folded text.
    static constexpr int SortRole = Qt::UserRole;

    explicit LargeFileModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString aiAdviceFor(const LargeFileItem &item);
    // The time the modification tool tips count days to (the current time unless set).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

private:
    std::function<QDateTime()> m_now;
};

// Text search over every column and the advice filter.
class LargeFileFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit LargeFileFilterProxy(QObject *parent = nullptr);
    // "" (every row) or one of the advice labels.
    QString adviceLabel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

} // namespace kelvoranth
