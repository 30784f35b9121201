#pragma once
// The alerts the alert page has collected, oldest first, never more than 2000: a full list
// drops its oldest 100 before the next alert. It also keeps how many events of each source and
// severity it holds, so counts stay cheap while alerts stream in.
#include <QAbstractTableModel>
#include <QList>

#include "services/alertevent.h"

namespace kelvoranth {

class AlertModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time = 0, Severity, Source, Summary, Detail, ColumnCount };
    static constexpr int kCapacity = 2000;
    static constexpr int kDropOnFull = 100;

    explicit AlertModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A default event (empty summary) outside the list.
    AlertEvent at(int row) const;
    const QList<AlertEvent> &events() const { return m_events; }
    void appendEvent(const AlertEvent &event);
    // The newest 2000 of `events`.
    void prefill(const QList<AlertEvent> &events);
    void removeAt(int row);
    void clear();

    // Held events of `source` (-1: any) and `severity` (-1: any), both on their own scales.
    int count(int source, int severity) const;
    // Held warning and critical events: the sidebar badge's figure.
    int warningOrCriticalCount() const;

private:
    void countEvent(const AlertEvent &event, int delta);
    void recount();

    QList<AlertEvent> m_events;
    // [source 0..3, 4 = other][severity 0..2, 3 = other]
    int m_counts[5][4] = {};
};

} // namespace kelvoranth
