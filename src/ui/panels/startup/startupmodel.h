#pragma once
// The startup entries of the current category, six columns: the switch, the source, the name,
// the command, the signature (read from the signature service's memory cache, never verified
// here) and the executable. No view shows it: the page filters it and builds cards from it.
#include <QAbstractTableModel>
#include <QList>

#include "inventory/startupitem.h"

namespace kelvoranth {

class StartupModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Enabled = 0, Source, Name, Command, Signature, ExePath, ColumnCount };
    // The sort value of a cell: the enabled flag, the signature state as a number, text case-folded.
    static constexpr int SortRole = Qt::UserRole;

    explicit StartupModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Only the switch column: asks for the change through toggleEnabledRequested and leaves
    // the entry as it is until the page lists again.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setItems(const QList<StartupItem> &items);
    void clearAll();
    // The entry of a row; a default entry for a row out of range.
    const StartupItem &at(int row) const;
    const QList<StartupItem> &items() const { return m_items; }
    // Tells the views that the signature cells may read differently after a verification.
    void signaturesChanged();

signals:
    void toggleEnabledRequested(int row, const kelvoranth::StartupItem &item, bool enable);

private:
    QList<StartupItem> m_items;
};

} // namespace kelvoranth
