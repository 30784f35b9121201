#pragma once
// The threats of the last user scan, one row each, in the order Defender listed them.
#include <QAbstractTableModel>
#include <QList>

#include "services/virusthreatitem.h"

namespace kelvoranth {

class VirusThreatModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name = 0, Severity, Action, Time, File, ColumnCount };
    // Raw values: the severity's rank, the other columns' text case-folded.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit VirusThreatModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Each run's list replaces the last one as a whole.
    void setThreats(const QList<VirusThreatItem> &threats);
    // The threat of a row; a default item outside the list.
    VirusThreatItem at(int row) const;
    const QList<VirusThreatItem> &threats() const { return list; }

private:
    QList<VirusThreatItem> list;
};

} // namespace kelvoranth
