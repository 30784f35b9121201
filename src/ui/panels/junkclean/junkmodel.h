#pragma once
// The junk cleaning page's table: one row per category a scan found, a tick per row that
// chooses what a clean-up takes, and the row's AI second opinion. The page shows it without a
// proxy, so the rows keep the scanner's order.
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/junkitem.h"

namespace kelvoranth {

class JunkModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name = 0, Group, Description, Size, Files, Advice, Review, ColumnCount };
    // Raw values: the byte total as a number, texts case-folded.
    static constexpr int SortRole = Qt::UserRole;

    struct AiReview {
        int state = 0; // junkpage::AiReviewState
        QString verdict;
        QString reason;
    };

    explicit JunkModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // New scan results: safe categories start ticked, every review starts empty.
    void setItems(const QList<JunkItem> &items);
    void clearAll();
    void setAllChecked(bool checked);
    void checkSafeOnly();

    QList<JunkItem> checkedItems() const;
    int checkedCount() const;
    qint64 checkedBytes() const;
    qint64 totalBytes() const;

    const JunkItem &at(int row) const;
    const AiReview &aiReviewAt(int row) const;
    bool isChecked(int row) const;
    QString categoryIdAt(int row) const;
    int rowForId(const QString &id) const;
    QList<JunkItem> items() const { return m_items; }

    bool removeByCategoryId(const QString &id);
    void markAiPending(const QStringList &ids);
    void applyAiResult(const QString &id, const QString &verdict, const QString &reason);
    void markAiFailed(const QString &id, const QString &text);

signals:
    void checkStateChanged();

private:
    void reviewChanged(int row);
    void checksChanged();

    QList<JunkItem> m_items;
    QList<bool> m_checks;
    QList<AiReview> m_reviews;
};

} // namespace kelvoranth
