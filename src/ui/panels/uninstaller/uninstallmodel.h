#pragma once
// The installed programs with their rule-based advice and, in a list parallel to them, the AI's
// second opinion per row. Rows keep their identity across listings by id (key name, else
// display name), so a review that returns after a new listing still finds its rows.
#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include "inventory/uninstallentry.h"
#include "ui/panels/uninstaller/reviewstate.h"

namespace kelvoranth {

class UninstallModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Name = 0, Version, Publisher, Size, Advice, Review, Location, ColumnCount };
    // Raw sort values: the size in KB, the case-folded display text of the other columns.
    static constexpr int SortRole = Qt::UserRole;

    struct AiReview {
        int state = static_cast<int>(AiReviewState::None);
        QString verdict;
        QString reason;
    };

    explicit UninstallModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Every row starts again without a review.
    void setEntries(const QList<UninstallEntry> &entries);
    void clearAll();

    const UninstallEntry &at(int row) const;
    const AiReview &aiReviewAt(int row) const;
    int rowForId(const QString &id) const;

    static QString entryId(const UninstallEntry &entry);
    static bool isSystemComponent(const UninstallEntry &entry);
    static QString aiAdviceFor(const UninstallEntry &entry);

    // Each lands on the first row of its id; an unknown id changes nothing.
    void markAiPending(const QStringList &ids);
    void applyAiResult(const QString &id, const QString &verdict, const QString &reason);
    void markAiFailed(const QString &id, const QString &message);

private:
    void reviewChanged(int row);

    QList<UninstallEntry> entries;
    QList<AiReview> reviews;
};

} // namespace kelvoranth
