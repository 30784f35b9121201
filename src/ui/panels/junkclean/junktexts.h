#pragma once
// What the junk cleaning page says and sends, as pure functions: cell texts and colours, the
// clean-up's consent request and summary lines, and the AI second opinion's request and the
// reading of its reply. No widget is touched here.
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/junkitem.h"
#include "mcp/consentrequest.h"

namespace kelvoranth::junkpage {

// The state of a row's AI second opinion.
enum class AiReviewState : int {
    None = 0,
    Pending = 1,
    Done = 2,
    Failed = 3,
};

// "0 MB" below one byte, megabytes (one decimal under 100) below 1024 MB, then gigabytes.
QString sizeText(qint64 bytes);
QString groupLabel(JunkGroup group);
QString safetyLabel(JunkSafety safety);
QString safetyAdvice(JunkSafety safety);
// The theme colour name (#rrggbb) of the advice column.
const char *safetyColour(JunkSafety safety);

// The "AI 复核" cell: its text, tooltip and theme colour; empty for an unknown state.
QString reviewText(int state, const QString &verdict);
QString reviewToolTip(int state, const QString &verdict, const QString &reason);
const char *reviewColour(int state, const QString &verdict);

// The clean-up, split by the guard check: the items to clean and one line per skipped item.
struct CleanPlan {
    QList<JunkItem> clean;
    QStringList skippedLines;
    QStringList paths;
    qint64 bytes = 0;
    int files = 0;
};
// "  - %1：%2 正在运行" for an item whose programs in `running` are running.
QString skippedLine(const JunkItem &item, const QStringList &running);
// The totals and paths of the items to clean.
void addToPlan(CleanPlan &plan, const JunkItem &item);
QString nothingCleanableText(const QStringList &skippedLines);
// "    位置: <folder>" for each folder of the item, in native separators: what the consent names
// besides the category, so a folder the user never meant is seen before anything moves.
QStringList folderLines(const JunkItem &item);
consent::Request cleanRequest(const CleanPlan &plan);

// The summary after a clean-up that removed rows worth `bytes`, with `rowsLeft` rows left.
QString cleanedSummary(qint64 bytes, int rowsLeft);
QString cleanedStatus(qint64 bytes);

// The AI second opinion: the system prompt, the request text for the given categories (their
// ids in request order into `ids`), and the verdicts read from a reply.
QString reviewSystemPrompt();
QString reviewRequestText(const QList<JunkItem> &items, QStringList *ids);
struct ReviewVerdict {
    QString id;
    QString verdict;
    QString reason;
};
// The answered entries (non-empty id and verdict) of the JSON array in `reply`, in order; the
// array may stand in a fence or between other text. `readable` tells whether there was an
// array at all.
QList<ReviewVerdict> parseReviewReply(const QString &reply, bool *readable = nullptr);
QString reviewMissingText();

} // namespace kelvoranth::junkpage
