#include "ui/panels/filecleanup/duplicatefilemodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

DuplicateFileModel::DuplicateFileModel(QObject *parent) : FileListModel(parent)
{}

int DuplicateFileModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DuplicateFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const DuplicateFileItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return visibleMarks(filecleanup::fileNameOf(item.path));
        case Size:
            return item.sizeDisplay();
        case Modified:
            return item.lastModified.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        case Group:
            return tr("组 %1").arg(item.groupId);
        case Path:
            return visibleMarks(item.path);
        }
        return {};
    case Qt::ToolTipRole:
        return plainToolTip(filecleanup::duplicateToolTip(item));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return index.column() == Group ? QVariant(QBrush(theme::fromHex(theme::accent()))) : QVariant();
    case SortRole:
        switch (index.column()) {
        case Name:
            return filecleanup::fileNameOf(item.path).toCaseFolded();
        case Size:
            return item.size;
        case Modified:
            return item.lastModified;
        case Group:
            return item.groupId;
        case Path:
            return item.path.toCaseFolded();
        }
        return {};
    }
    return {};
}

QVariant DuplicateFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("文件名");
    case Size:
        return tr("大小");
    case Modified:
        return tr("修改时间");
    case Group:
        return tr("重复组");
    case Path:
        return tr("路径");
    }
    return {};
}

} // namespace kelvoranth
