#pragma once
// The duplicate finder's table: the files of every group of identical files, group by group,
// in the order the scan found them; the view's proxy sorts and filters.
#include "services/duplicatefileitem.h"
#include "ui/panels/filecleanup/filelistmodel.h"

namespace kelvoranth {

class DuplicateFileModel : public FileListModel<DuplicateFileItem>
{
    Q_OBJECT

public:
    enum Column { Name = 0, Size, Modified, Group, Path, ColumnCount };
    // Raw values: bytes, times, group numbers and case-folded text.
    static constexpr int SortRole = Qt::UserRole;

    explicit DuplicateFileModel(QObject *parent = nullptr);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

} // namespace kelvoranth
