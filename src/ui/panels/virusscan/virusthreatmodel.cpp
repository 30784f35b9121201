#include "ui/panels/virusscan/virusthreatmodel.h"

#include <QBrush>

#include "base/untrustedtext.h"
#include "ui/panels/virusscan/virusscantexts.h"
#include "ui/theme/theme.h"

namespace kelvoranth {

VirusThreatModel::VirusThreatModel(QObject *parent) : QAbstractTableModel(parent)
{}

int VirusThreatModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(list.size());
}

int VirusThreatModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant VirusThreatModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= list.size())
        return QVariant();
    const VirusThreatItem &threat = list.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case Name:
            return visibleMarks(threat.name);
        case Severity:
            return virusscanpage::severityCell(threat.severity);
        case Action:
            return virusscanpage::actionCell(threat.action);
        case Time:
            return visibleMarks(threat.time);
        case File:
            return visibleMarks(threat.file);
        }
        break;
    case Qt::ToolTipRole:
        if (index.column() == File)
            return virusscanpage::plainToolTip(threat.file);
        break;
    case Qt::ForegroundRole:
        if (index.column() == Severity)
            return QBrush(theme::fromHex(virusscanpage::severityColour(threat.severity)));
        break;
    case SortRole:
        switch (index.column()) {
        case Name:
            return threat.name.toCaseFolded();
        case Severity:
            return virusscanpage::severityRank(threat.severity);
        case Action:
            return threat.action.toCaseFolded();
        case Time:
            return threat.time;
        case File:
            return threat.file.toCaseFolded();
        }
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant VirusThreatModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Name:
        return tr("威胁名");
    case Severity:
        return tr("严重度");
    case Action:
        return tr("Defender 处置");
    case Time:
        return tr("检测时间");
    case File:
        return tr("文件");
    }
    return QVariant();
}

void VirusThreatModel::setThreats(const QList<VirusThreatItem> &threats)
{
    beginResetModel();
    list = threats;
    endResetModel();
}

VirusThreatItem VirusThreatModel::at(int row) const
{
    return row >= 0 && row < list.size() ? list.at(row) : VirusThreatItem();
}

} // namespace kelvoranth
