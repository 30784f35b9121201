#pragma once
// The installed-software page without widgets: the advice rule, the size and cell texts, the
// summary, status and advice lines, the consent question, the two clipboard reports and the
// AI review exchange (request, prompt, reply reading).
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "inventory/uninstallentry.h"
#include "inventory/uninstalllaunch.h"
#include "mcp/consentrequest.h"
#include "ui/panels/uninstaller/reviewstate.h"

namespace kelvoranth::uninstallpage {

AdviceLevel adviceLevelFor(const UninstallEntry &entry);
// "可卸载", "谨慎", "不建议".
QString adviceLabel(AdviceLevel level);
QString adviceExplanation(AdviceLevel level);
// "系统 64", "系统 32", "用户", or empty for an unknown root.
QString sourceLabel(UninstallSource source);
// The id a row keeps across listings: the key name, else the display name.
QString entryId(const UninstallEntry &entry);

// Totals of the summary line: "0 MB" below 1 KB, else MB (one decimal below 100) or GB.
QString formatSizeFromKB(qint64 kb);

// Counts of the visible rows by advice label, and their summed size.
struct VisibleCounts {
    int visible = 0;
    int total = 0;
    int removable = 0;
    int caution = 0;
    int notRecommended = 0;
    qint64 sizeKB = 0;
    void add(const UninstallEntry &entry);
};
QString summaryLine(const VisibleCounts &counts);
// "共 N 个已安装软件" or "匹配 V / N 个", with the selection appended when there is one.
QString statusLine(int visible, int total, const UninstallEntry &selected);

struct AdviceLine {
    QString text;
    const char *colour = nullptr;
};
AdviceLine adviceLine(const UninstallEntry &selected);

// `launch`: what starting the entry's uninstaller would start now (UninstallService::launchPlan):
// the question names the program, and says so when it starts with the desktop user's rights.
consent::Request uninstallRequest(const UninstallEntry &entry, const UninstallLaunch &launch);
QString detailsReport(const UninstallEntry &entry);
// `rows` in the table's order; `search` as typed; `adviceFilterText` the box's text, empty for
// "all"; `now` already formatted.
QString snapshotReport(const QList<UninstallEntry> &rows, int total, const QString &search,
                       const QString &adviceFilterText, const QString &now);

// The review exchange: one JSON array of the programs inside a fixed prompt.
struct ReviewRequest {
    QStringList ids;  // in the order sent, duplicates kept
    QByteArray array; // compact JSON
    QString userText;
    QString systemPrompt;
};
ReviewRequest reviewRequest(const QList<UninstallEntry> &entries);

struct ReviewVerdict {
    QString id;
    QString verdict;
    QString reason;
};
struct ReviewReply {
    bool readable = false;         // a JSON array could be read from the reply
    QList<ReviewVerdict> verdicts; // in reply order, only ids that were sent, repeats kept
};
// Reads the array out of a reply (code fences and prose around it are cut away); only
// elements with an id in `sent` and a verdict count.
ReviewReply readReviewReply(const QString &reply, const QStringList &sent);

// A tool tip holding outside text: shown as plain text even when it looks like markup.
QString plainToolTip(const QString &text);

} // namespace kelvoranth::uninstallpage
