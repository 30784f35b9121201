#pragma once
// The variables of one scope, in the registry's order, raw and unexpanded.
#include <QAbstractTableModel>
#include <QList>

#include "platform/environment.h"

namespace kelvoranth {

class EnvVarModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name = 0, Value, ColumnCount };
    // Raw values: the name and the value case-folded.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit EnvVarModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setVariables(const QList<platform::EnvVar> &variables);
    // The variable of a row as stored; a default one outside the list.
    platform::EnvVar at(int row) const;

private:
    QList<platform::EnvVar> list;
};

} // namespace kelvoranth
