#pragma once
// The alert page without widgets: labels, tool tips and colours of severities and sources,
// the shortened details, the clue line, the copied clue, the status line and the snapshot.
#include <QDateTime>
#include <QList>
#include <QString>

#include "services/alertevent.h"

namespace kelvoranth::alertpage {

QString severityLabel(int severity);
QString severityToolTip(int severity);
const char *severityColour(int severity);
QString sourceLabel(int source);
QString sourceToolTip(int source);
const char *sourceColour(int source);

// Runs of white space (line breaks too) as one blank, ends trimmed; longer than `limit`
// characters: the first limit − 1 and "…".
QString shortDetail(const QString &detail, int limit);

struct ClueLine {
    QString text;
    const char *colour = nullptr;
};
ClueLine clueLine(const AlertEvent &event);
QString clueReport(const AlertEvent &event);

// How many of the watchers run: all, some of them, none (each one that failed said why).
enum class WatchHealth { Running, Partial, Stopped };
WatchHealth watchHealth(int failed, int watchers);

QString statusLine(int visible, int total, int unhandled, bool paused, int buffered,
                   WatchHealth health = WatchHealth::Running);
// The value of the 监控状态 card.
QString watchStateValue(bool paused, int buffered, WatchHealth health);
// The page's line on the watchers that failed: what is not watched and why, one a line.
QString watchFailureText(const QStringList &failures);
// The empty card's text: no event yet, or none the filter lets through; it never says the
// watch runs when a watcher has failed.
QString emptyCardText(bool noEvents, WatchHealth health);

struct SnapshotFilters {
    QString type;
    QString source;
    bool suspiciousOnly = true;
    bool paused = false;
    int buffered = 0;
};
// `all` the whole list (counted), `visible` the filtered rows in order.
QString snapshotReport(const QList<AlertEvent> &all, const QList<AlertEvent> &visible, const SnapshotFilters &filters,
                       const QDateTime &now);

} // namespace kelvoranth::alertpage
