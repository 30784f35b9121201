#include "ui/panels/oplog/operationlogmodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

OperationLogModel::OperationLogModel(QObject *parent) : QAbstractTableModel(parent)
{}

int OperationLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records.size());
}

int OperationLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OperationLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= records.size() || index.column() >= ColumnCount)
        return {};
    const OperationRecord &record = records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case TimeColumn:
            return record.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case CategoryColumn:
            return visibleMarks(record.category);
        case ActionColumn:
            return visibleMarks(record.action);
        case TargetColumn:
            return visibleMarks(record.target);
        case ResultColumn:
            if (record.undone)
                return tr("成功 · 已撤销");
            return record.success ? tr("成功") : tr("失败");
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (index.column() == ResultColumn) {
            if (record.undone)
                return QBrush(theme::fromHex(theme::textSecondary()));
            return QBrush(theme::fromHex(record.success ? theme::success() : theme::danger()));
        }
        return {};
    case Qt::ToolTipRole: {
        // The journal's file is outside text: every field shown with its hidden marks.
        QStringList lines;
        if (!record.detail.isEmpty())
            lines << untrustedText(record.detail);
        if (!record.target.isEmpty())
            lines << tr("对象: %1").arg(untrustedText(record.target));
        if (!record.source.isEmpty())
            lines << tr("来源: %1").arg(untrustedText(record.source));
        if (record.undone)
            lines << tr("↺ 已撤销 · 不能再次撤销");
        else if (undoOffered.value(index.row()))
            lines << tr("✓ 可撤销 · 右键或选中后点「撤销选中操作」");
        if (lines.isEmpty())
            return {};
        return plainToolTip(lines.join(QLatin1Char('\n')));
    }
    default:
        return {};
    }
}

QVariant OperationLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn:
        return tr("时间");
    case CategoryColumn:
        return tr("分类");
    case ActionColumn:
        return tr("操作");
    case TargetColumn:
        return tr("对象");
    case ResultColumn:
        return tr("结果");
    default:
        return {};
    }
}

bool OperationLogModel::decide(const OperationRecord &record) const
{
    return record.undoable && record.success && undoCheck && undoCheck(record);
}

void OperationLogModel::setRecords(const QList<OperationRecord> &journal)
{
    beginResetModel();
    records.clear();
    undoOffered.clear();
    records.reserve(journal.size());
    undoOffered.reserve(journal.size());
    for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
        records.append(*it);
        undoOffered.append(decide(*it));
    }
    endResetModel();
}

void OperationLogModel::prependRecord(const OperationRecord &record)
{
    beginInsertRows(QModelIndex(), 0, 0);
    records.prepend(record);
    undoOffered.prepend(decide(record));
    endInsertRows();
}

void OperationLogModel::clear()
{
    beginResetModel();
    records.clear();
    undoOffered.clear();
    endResetModel();
}

void OperationLogModel::markUndone(const OperationRecord &record)
{
    for (int row = 0; row < records.size(); ++row) {
        OperationRecord &shown = records[row];
        if (shown.undone || !shown.sameChange(record))
            continue;
        shown.undone = true;
        shown.undoSeal.clear();
        undoOffered[row] = false;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
        return;
    }
}

OperationRecord OperationLogModel::at(int row) const
{
    if (row < 0 || row >= records.size())
        return OperationRecord();
    return records.at(row);
}

bool OperationLogModel::offersUndo(int row) const
{
    return row >= 0 && row < undoOffered.size() && undoOffered.at(row);
}

} // namespace kelvoranth

#include "moc_operationlogmodel.cpp"
