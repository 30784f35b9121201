#include "ui/panels/clipboard/clipboardhistorymodel.h"

#include <QBrush>

#include "ui/panels/clipboard/clipboardtexts.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

ClipboardHistoryModel::ClipboardHistoryModel(QObject *parent) : QAbstractTableModel(parent)
{}

int ClipboardHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(list.size());
}

int ClipboardHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ClipboardHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= list.size())
        return QVariant();
    const ClipboardItem &item = list.at(index.row());
    const bool time = index.column() == Time;
    switch (role) {
    case Qt::DisplayRole:
        return time ? clipboardpage::timeText(item.time) : clipboardpage::oneLine(item.text);
    case Qt::ToolTipRole:
        return time ? QVariant() : QVariant(clipboardpage::fullToolTip(item.text));
    case Qt::ForegroundRole:
        return time ? QVariant(QBrush(theme::fromHex(theme::textMuted()))) : QVariant();
    case FullTextRole:
        return item.text;
    case SortRole:
        return time ? QVariant(item.time) : QVariant(item.text.toCaseFolded());
    default:
        return QVariant();
    }
}

QVariant ClipboardHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == Time ? tr("时间") : tr("内容");
}

void ClipboardHistoryModel::setItems(const QList<ClipboardItem> &items)
{
    beginResetModel();
    list = items;
    endResetModel();
}

ClipboardItem ClipboardHistoryModel::at(int row) const
{
    return row >= 0 && row < list.size() ? list.at(row) : ClipboardItem();
}

} // namespace kelvoranth
