#include "ui/panels/filecleanup/largefilemodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/filecleanup/filecleanuptexts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

LargeFileModel::LargeFileModel(QObject *parent) : FileListModel(parent)
{}

int LargeFileModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString LargeFileModel::aiAdviceFor(const LargeFileItem &item)
{
    return filecleanup::adviceLabel(filecleanup::adviceLevelFor(item));
}

QVariant LargeFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const LargeFileItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return item.onlineOnly ? tr("%1 (仅在线)").arg(visibleMarks(filecleanup::fileNameOf(item.path)))
                                   : visibleMarks(filecleanup::fileNameOf(item.path));
        case Size:
            return item.sizeDisplay();
        case Modified:
            return item.lastModified.isValid() ? item.lastModified.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                               : QString();
        case Advice:
            return aiAdviceFor(item);
        case Path:
            return visibleMarks(item.path);
        }
        return {};
    case Qt::ToolTipRole:
        switch (index.column()) {
        case Name:
            return plainToolTip(untrustedText(filecleanup::fileNameOf(item.path)));
        case Size:
            return item.onlineOnly ? tr("%1 bytes · 仅在线: 数据不在本机, 未读取").arg(item.size)
                                   : tr("%1 bytes").arg(item.size);
        case Modified:
            return filecleanup::modifiedToolTip(item.lastModified, m_now ? m_now() : QDateTime::currentDateTime());
        case Advice:
            return filecleanup::adviceToolTip(filecleanup::adviceLevelFor(item));
        case Path:
            return plainToolTip(untrustedText(item.path));
        }
        return {};
    case Qt::ForegroundRole:
        if (index.column() == Size) {
            const char *colour = filecleanup::sizeColour(item.size);
            return colour ? QVariant(QBrush(theme::fromHex(colour))) : QVariant();
        }
        if (index.column() == Advice)
            return QBrush(theme::fromHex(filecleanup::adviceColour(filecleanup::adviceLevelFor(item))));
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == Size || index.column() == Advice)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    case SortRole:
        switch (index.column()) {
        case Name:
            return filecleanup::fileNameOf(item.path).toCaseFolded();
        case Size:
            return item.size;
        case Modified:
            return item.lastModified;
        case Advice:
            return filecleanup::adviceLevelFor(item);
        case Path:
            return item.path.toCaseFolded();
        }
        return {};
    }
    return {};
}

QVariant LargeFileModel::headerData(int section, Qt::Orientation orientation, int role) const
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
    case Advice:
        return tr("建议");
    case Path:
        return tr("完整路径");
    }
    return {};
}

LargeFileFilterProxy::LargeFileFilterProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setFilterKeyColumn(-1);
    setSortRole(LargeFileModel::SortRole);
}

bool LargeFileFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent))
        return false;
    if (adviceLabel.isEmpty())
        return true;
    const auto *model = qobject_cast<const LargeFileModel *>(sourceModel());
    if (!model)
        return true;
    return LargeFileModel::aiAdviceFor(model->at(sourceRow)) == adviceLabel;
}

} // namespace kelvoranth
