#include "ui/panels/envedit/envvarmodel.h"

#include "base/untrustedtext.h"
#include "ui/panels/envedit/envedittexts.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth {

EnvVarModel::EnvVarModel(QObject *parent) : QAbstractTableModel(parent)
{}

int EnvVarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(list.size());
}

int EnvVarModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EnvVarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= list.size())
        return QVariant();
    const platform::EnvVar &variable = list.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return visibleMarks(index.column() == Name ? variable.name : variable.value);
    case Qt::ToolTipRole: {
        const QString tip =
            index.column() == Name ? envpage::nameToolTip(variable) : envpage::valueToolTip(variable.value);
        return tip.isEmpty() ? QVariant() : QVariant(plainToolTip(tip));
    }
    case SortRole:
        return (index.column() == Name ? variable.name : variable.value).toCaseFolded();
    default:
        return QVariant();
    }
}

QVariant EnvVarModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == Name ? tr("变量名") : tr("值");
}

void EnvVarModel::setVariables(const QList<platform::EnvVar> &variables)
{
    beginResetModel();
    list = variables;
    endResetModel();
}

platform::EnvVar EnvVarModel::at(int row) const
{
    return row >= 0 && row < list.size() ? list.at(row) : platform::EnvVar();
}

} // namespace kelvoranth
