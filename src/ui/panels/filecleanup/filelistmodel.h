#pragma once
// The rows both file finders keep: one item per file, replaced whole by each scan, and a row
// taken out once its file is gone. Each finder's model adds its columns and looks.
#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace kelvoranth {

template <typename Item> class FileListModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_items.size());
    }

    void setItems(const QList<Item> &items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }

    void clearAll()
    {
        beginResetModel();
        m_items.clear();
        endResetModel();
    }

    const Item &at(int row) const
    {
        static const Item empty;
        return row >= 0 && row < m_items.size() ? m_items.at(row) : empty;
    }

    // False when no row has that path.
    bool removeItemByPath(const QString &path)
    {
        for (qsizetype row = 0; row < m_items.size(); ++row) {
            if (m_items.at(row).path != path)
                continue;
            beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
            m_items.removeAt(row);
            endRemoveRows();
            return true;
        }
        return false;
    }

protected:
    QList<Item> m_items;
};

} // namespace kelvoranth
