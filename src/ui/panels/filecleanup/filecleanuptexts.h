#pragma once
// What the file cleanup page's two finders say, as pure functions: the large-file advice rule
// and its labels, cell texts and colours, the two clipboard reports, the consent requests of a
// deletion and the duplicate finder's figures. No widget is touched here.
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "mcp/consentrequest.h"
#include "services/duplicatefileitem.h"
#include "services/largefileitem.h"

namespace kelvoranth::filecleanup {

enum AdviceLevel : int { Removable = 0, Caution = 1, NotRecommended = 2 };

// The removal advice for a file from its path alone ('/' separators).
int adviceLevelFor(const LargeFileItem &item);
// "安全删", "谨慎删" or "不建议": the one place these labels come from.
QString adviceLabel(int level);
QString adviceToolTip(int level);
const char *adviceColour(int level);

// The part after the last '/', or the whole path.
QString fileNameOf(const QString &path);
// "0 MB" at or below zero bytes, else megabytes (one decimal under 100) or gigabytes.
QString formatBytes(qint64 bytes);
// The theme colour of a size from 1 GiB (warning) and 5 GiB (danger); null below.
const char *sizeColour(qint64 bytes);
// "yyyy-MM-dd HH:mm:ss" and how many calendar days ago, as seen at `now`.
QString modifiedToolTip(const QDateTime &modified, const QDateTime &now);

// The copied reports below hold names and paths as stored, with no isolating marks (those are
// for the page's own lines): a path copied out of the pasted text is the path. Control and
// direction characters a name holds still show as visible marks, as everywhere.

// "KelvoRanth 大文件详情" and five lines about one file.
QString largeFileDetails(const LargeFileItem &item);

// What the snapshot report says about the scan and the table at the moment of copying.
struct SnapshotHead {
    QString generatedAt; // "yyyy-MM-dd HH:mm:ss"
    QString root;        // of the scan that produced the rows
    QString minimumSize; // "≥ 50 MB"
    QString search;      // as typed
    QString adviceFilter;
    int totalRows = 0;
};
// The head lines, then one line per visible row in the table's order.
QString largeFileSnapshot(const SnapshotHead &head, const QList<LargeFileItem> &visible);

consent::Request largeFileDeleteRequest(const LargeFileItem &item);

// Space freed by keeping one file of every group: (members - 1) x size, summed.
qint64 reclaimableBytes(const QList<DuplicateFileItem> &items);
// The summary bar over the listed rows: their groups, files and reclaimable space, or that no
// duplicate is left of the `totalScanned` files; the links the scan left out at the end.
QString duplicateSummary(const QList<DuplicateFileItem> &items, int totalScanned, int skippedLinks, int onlineOnly = 0);
// The paths of the rows that are the last one of their group among `groups` (the groups a
// deletion took files from): no copy of them is listed any more, so they are no duplicates.
QStringList loneCopies(const QList<DuplicateFileItem> &items, const QSet<int> &groups);
QString duplicateToolTip(const DuplicateFileItem &item);
// The consent of deleting `paths` (at most eight listed), whose sizes on disk add up to `total`.
// `rows` are all rows of the list: a group whose every copy is among `paths` is named on a
// line of its own, since nothing of that content is left afterwards.
consent::Request duplicateDeleteRequest(const QStringList &paths, qint64 total,
                                        const QList<DuplicateFileItem> &rows = {});

} // namespace kelvoranth::filecleanup
