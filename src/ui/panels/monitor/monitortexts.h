#pragma once
// The live monitor page without widgets: the figure texts of one sample, the commit line, the
// list of the busiest processes and the snapshot report.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/processsnapshot.h"
#include "platform/systemmetrics.h"

namespace kelvoranth::monitorpage {

// "%.1f / %.1f GB" with a gigabyte of 2^30 bytes.
QString gbText(quint64 usedBytes, quint64 totalBytes);
QString cpuCard(const SystemMetrics &m);
QString memoryCard(const SystemMetrics &m);
QString diskCard(const SystemMetrics &m);
QString networkCard(const SystemMetrics &m);
QString statusLine(const SystemMetrics &m);

struct CommitLine {
    QString text;
    const char *colour = nullptr;
};
CommitLine commitLine(const SystemMetrics &m);

// One row of the busiest-process table: the four cell texts.
struct TopRow {
    QString name;
    QString pid;
    QString cpu;
    QString memory;
};
// How many of the busiest processes the page lists.
constexpr int kTopProcessRows = 6;

struct TopList {
    QList<TopRow> rows;
    QString hint;          // rich text of the label under the table
    bool cpuOrder = false; // ordered by CPU (else by memory)
};
// At most six processes: by CPU once any process has a CPU figure, else by memory. An empty
// list shows `error` (or the waiting text without one).
TopList topProcesses(QList<ProcessSnapshot> processes, const QString &error);
QString initialHint();
// The hint under a table that shows `shown` processes, ordered by CPU or by memory.
QString topHint(bool cpuOrder, int shown);

// The snapshot report; `rows` as the table shows them (cells of a missing item as "-").
QString snapshotReport(const SystemMetrics &m, const QDateTime &sampleTime, const QDateTime &now, bool paused,
                       const QList<QStringList> &rows);

} // namespace kelvoranth::monitorpage
