#pragma once
// The clipboard history as the service holds it, newest first: row i is the service's entry i.
#include <QAbstractTableModel>
#include <QList>

#include "services/clipboarditem.h"

namespace kelvoranth {

class ClipboardHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time = 0, Content, ColumnCount };
    // The entry's whole text, as copied (what the search reads and what is copied back).
    static constexpr int FullTextRole = Qt::UserRole;
    // Raw values: the time as a date-time, the text case-folded.
    static constexpr int SortRole = Qt::UserRole + 1;

    explicit ClipboardHistoryModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setItems(const QList<ClipboardItem> &items);
    ClipboardItem at(int row) const;

private:
    QList<ClipboardItem> list;
};

} // namespace kelvoranth
