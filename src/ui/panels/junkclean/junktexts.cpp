/*
 * Turns categories, clean-up plans and review states into the page's wording and colours, keeping
 * no state of its own. For a clean-up, addToPlan is called once per category and cleanRequest then
 * renders the collected plan for consent. For a review, reviewRequestText sends the categories as
 * JSON with their ids, the system prompt demands the same ids back, and parseReviewReply reads
 * them, so the ids tie an answer to its row. Review states arrive as plain integers, and an
 * unknown one yields a null result.
 */
#include "ui/panels/junkclean/junktexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ui/theme/theme.h"
#include "ui/widgets/aireviewstatus.h"

namespace kelvoranth::junkpage {

namespace {

// Free functions have no tr() of their own. Translations are looked up under exactly this context
// name; where none is found, the source text is returned.
QString tr(const char *text)
{
    return QCoreApplication::translate("JunkCleanPanel", text);
}

} // namespace

// 52428800 bytes give "50.0 MB", 157286400 give "150 MB" and 1610612736 give "1.50 GB". Zero and
// negative counts give "0 MB", while a single byte already reads "0.0 MB".
QString sizeText(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 MB");
    const double mb = static_cast<double>(bytes) / 1048576.0;
    if (mb < 1024.0)
        return QString::number(mb, 'f', mb < 100.0 ? 1 : 0) + QStringLiteral(" MB");
    return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

QString groupLabel(JunkGroup group)
{
    switch (group) {
    case JunkGroup::System:
        return tr("系统垃圾");
    case JunkGroup::Browser:
        return tr("浏览器缓存");
    case JunkGroup::DevTools:
        return tr("开发工具缓存");
    }
    return tr("其他");
}

// Anything other than Safe is treated as the cautious level, here and in the advice and colour
// below, so a new level would not pass as safe by default.
QString safetyLabel(JunkSafety safety)
{
    return safety == JunkSafety::Safe ? tr("安全删") : tr("谨慎删");
}

QString safetyAdvice(JunkSafety safety)
{
    return safety == JunkSafety::Safe ? tr("安全删: 临时/缓存/转储, 删除不影响系统与已装程序。")
                                      : tr("谨慎删: 删后可能短期影响 (更新需重下/启动略慢), 建议先点「AI 复核」确认。");
}

const char *safetyColour(JunkSafety safety)
{
    return safety == JunkSafety::Safe ? theme::success() : theme::warning();
}

QString reviewText(int state, const QString &verdict)
{
    switch (static_cast<AiReviewState>(state)) {
    case AiReviewState::None:
        return QStringLiteral("—");
    case AiReviewState::Pending:
        return tr("复核中…");
    case AiReviewState::Done:
        return QStringLiteral("✦ ") + verdict;
    case AiReviewState::Failed:
        return tr("复核失败");
    }
    return QString();
}

// The verdict and reason are inserted as given; making them fit for display is up to the caller.
// Both go into one arg() call, which fills the places in a single pass, so a "%2" inside the
// model's verdict is not replaced by the reason.
QString reviewToolTip(int state, const QString &verdict, const QString &reason)
{
    switch (static_cast<AiReviewState>(state)) {
    case AiReviewState::None:
        return tr("尚未复核 — 点「AI 复核」让 AI 给第二意见");
    case AiReviewState::Pending:
        return tr("AI 复核中…");
    case AiReviewState::Done:
        return reason.isEmpty() ? tr("AI 复核: %1").arg(verdict) : tr("AI 复核: %1 — %2").arg(verdict, reason);
    case AiReviewState::Failed:
        return reason;
    }
    return QString();
}

const char *reviewColour(int state, const QString &verdict)
{
    switch (static_cast<AiReviewState>(state)) {
    case AiReviewState::None:
        return theme::textMuted();
    case AiReviewState::Pending:
        return theme::textSecondary();
    case AiReviewState::Done:
        if (verdict.contains(QStringLiteral("可删")))
            return theme::success();
        if (verdict.contains(QStringLiteral("勿删")) || verdict.contains(QStringLiteral("保留")))
            return theme::danger();
        // A verdict with none of the words above, such as 谨慎, gets the warning colour.
        return theme::warning();
    case AiReviewState::Failed:
        return theme::danger();
    }
    return nullptr;
}

QString skippedLine(const JunkItem &item, const QStringList &running)
{
    return tr("  - %1：%2 正在运行").arg(item.name, running.join(QStringLiteral(", ")));
}

// Adds without looking for duplicates: passing the same item twice would double its bytes and
// files and list its paths twice.
void addToPlan(CleanPlan &plan, const JunkItem &item)
{
    plan.clean.append(item);
    plan.paths += item.paths;
    plan.bytes += item.totalBytes;
    plan.files += item.fileCount;
}

QString nothingCleanableText(const QStringList &skippedLines)
{
    return tr("选中的项目都需要先关闭对应程序：\n%1").arg(skippedLines.join(QLatin1Char('\n')));
}

QStringList folderLines(const JunkItem &item)
{
    QStringList lines;
    for (const platform::PinnedRoot &root : item.roots)
        lines.append(tr("    位置: %1").arg(QDir::toNativeSeparators(root.path)));
    return lines;
}

// Builds the text the user agrees to from the same plan the move is started with. Two categories
// with 3 and 5 files and 300 MB together are announced as 2 类, 8 个文件, 300 MB. The skipped block
// appears only if a category was held back.
consent::Request cleanRequest(const CleanPlan &plan)
{
    QStringList lines;
    for (const JunkItem &item : plan.clean) {
        lines.append(tr("  - %1 (%2, %3 项)").arg(item.name, item.sizeDisplay(), QString::number(item.fileCount)));
        lines += folderLines(item);
    }
    QString detail = tr("将清理以下分类:\n%1").arg(lines.join(QLatin1Char('\n')));
    if (!plan.skippedLines.isEmpty())
        detail += tr("\n\n已跳过(程序运行中):\n%1").arg(plan.skippedLines.join(QLatin1Char('\n')));
    // The fields are filled by position, so their order has to follow consent::Request.
    return consent::Request{
        QStringLiteral("clean_junk"),
        tr("清理磁盘垃圾"),
        tr("即将把 %1 类垃圾 (共 %2 个文件, %3) 移到回收站, 可从回收站恢复。")
            .arg(QString::number(plan.clean.size()), QString::number(plan.files), sizeText(plan.bytes)),
        detail,
        QString(),
    };
}

QString cleanedSummary(qint64 bytes, int rowsLeft)
{
    return tr("已清理 %1 · 释放约 %2 · 剩余 %3 类").arg(sizeText(bytes), sizeText(bytes), QString::number(rowsLeft));
}

QString cleanedStatus(qint64 bytes)
{
    return tr("✓ 已移到回收站, 释放约 %1 (可在回收站恢复)").arg(sizeText(bytes));
}

// This wording is tied to code: parseReviewReply reads the keys id, verdict and reason, and
// reviewColour looks for 可删 and 勿删. Change them together.
QString reviewSystemPrompt()
{
    return QStringLiteral(
        "你是 Windows 系统清理专家。用户给你一组「磁盘垃圾分类」, 逐个复核能否删除。只输出 JSON 数组, "
        "不要任何额外文字或 markdown 围栏。每个元素: "
        "{\"id\":\"原样回传\",\"verdict\":\"可删|谨慎|勿删\",\"reason\":\"≤30字中文理由\"}。判断依据: "
        "这类文件是什么、删后有无副作用(能否自动重建/重下、是否影响登录态或系统)。");
}

// Appends to `ids` without clearing it, so pass an empty list. The rule labels are fixed Chinese
// and not translated, in line with the prompt.
QString reviewRequestText(const QList<JunkItem> &items, QStringList *ids)
{
    QJsonArray array;
    for (const JunkItem &item : items) {
        QJsonArray samples;
        // Three paths at most show the model what kind of files these are and keep the request
        // short for categories with thousands of them.
        for (int i = 0; i < item.paths.size() && i < 3; ++i)
            samples.append(item.paths.at(i));
        array.append(QJsonObject{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("desc"), item.description},
            {QStringLiteral("rule"),
             item.safety == JunkSafety::Safe ? QStringLiteral("安全删") : QStringLiteral("谨慎删")},
            {QStringLiteral("size"), item.sizeDisplay()},
            {QStringLiteral("samples"), samples},
        });
        if (ids)
            ids->append(item.id);
    }
    return QStringLiteral("请复核以下分类 (JSON):\n") +
           QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QList<ReviewVerdict> parseReviewReply(const QString &reply, bool *readable)
{
    QString text = reply.trimmed();
    if (!text.isEmpty() && text.contains(QLatin1Char('['))) {
        // Cuts from the first [ to the last ], so a fence or a sentence around the array falls
        // away and nested arrays stay whole. If no such pair exists, the text is parsed as it is.
        const qsizetype first = text.indexOf(QLatin1Char('['));
        const qsizetype last = text.lastIndexOf(QLatin1Char(']'));
        if (first < last)
            text = text.mid(first, last - first + 1);
    }
    QList<ReviewVerdict> verdicts;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Lets the caller tell a reply that held no array from an array without usable entries; the
    // returned list is empty in both cases.
    if (readable)
        *readable = document.isArray();
    if (!document.isArray())
        return verdicts;
    for (const QJsonValue &element : document.array()) {
        // An element that is no object becomes an empty one, and a missing or non-string field an
        // empty string, so malformed entries fall out at the check below. A missing reason is
        // accepted.
        const QJsonObject object = element.toObject();
        ReviewVerdict verdict{object.value(QLatin1String("id")).toString(),
                              object.value(QLatin1String("verdict")).toString(),
                              object.value(QLatin1String("reason")).toString()};
        if (!verdict.id.isEmpty() && !verdict.verdict.isEmpty())
            verdicts.append(verdict);
    }
    return verdicts;
}

QString reviewMissingText()
{
    return aiReviewMissingText();
}

} // namespace kelvoranth::junkpage
