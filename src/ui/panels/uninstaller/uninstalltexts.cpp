/*
 * Turns installed-software entries into the texts the page shows, copies and sends, without
 * touching a widget or keeping state between calls. The local advice rule sits at the centre: the
 * labels, the counts, the advice line and both clipboard reports take their level from it, so a
 * change there shows in all of them. The review exchange works as a pair: the ids put into the
 * request are handed back with the reply, and decide which verdicts are accepted. In the status
 * and advice lines an empty display name means that nothing is selected.
 */
#include "ui/panels/uninstaller/uninstalltexts.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocument>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth::uninstallpage {

namespace {

// The context must stay "UninstallPanel": translations are looked up by context and source text,
// and a lookup that finds none returns the Chinese source itself.
QString tr(const char *text)
{
    return QCoreApplication::translate("UninstallPanel", text);
}

// Only an empty value counts as unknown here; one made of blanks passes through, unlike in
// trimmedOr.
QString orUnknown(const QString &value)
{
    return value.isEmpty() ? tr("(未知)") : visibleMarks(value);
}

QString trimmedOr(const QString &value, const QString &fallback)
{
    // Blanks alone count as missing, and the value is returned without the blanks around it, which
    // keeps the columns of the snapshot tidy.
    const QString trimmed = value.trimmed();
    return trimmed.isEmpty() ? fallback : visibleMarks(trimmed);
}

} // namespace

// The first rule that matches decides, so the order is part of the result. The system signs come
// first: a per-user entry named "Old Driver" is NotRecommended through "driver", although both
// "old" and the user source would make it Removable further down. Without the publisher, name and
// location checks in front, such entries would be offered as removable.
AdviceLevel adviceLevelFor(const UninstallEntry &entry)
{
    const QString name = entry.displayName.toLower();
    const QString publisher = entry.publisher.toLower();
    const QString location = entry.installLocation.toLower();
    // Matches substrings, not whole words. The texts are lowercased beforehand, so a new word in
    // these lists must be lowercase too or it can't match.
    const auto anyOf = [](const QString &text, std::initializer_list<const char *> words) {
        for (const char *word : words)
            if (text.contains(QString::fromUtf8(word)))
                return true;
        return false;
    };
    if (publisher.contains(QLatin1String("microsoft")))
        return AdviceLevel::NotRecommended;
    if (anyOf(name, {"windows", "driver", "runtime", "redistributable"}))
        return AdviceLevel::NotRecommended;
    // Both slash styles are listed, and the separators on each side keep a folder such as
    // "C:\WindowsApps2" from matching. A location of just "C:\Windows" has no closing separator
    // and does not match either.
    if (anyOf(location, {"/windows/", "\\windows\\"}))
        return AdviceLevel::NotRecommended;
    // This comes before the two Removable rules: an entry with nothing to run stays at Caution
    // even when it belongs to the user or is called an updater.
    if (entry.uninstallString.trimmed().isEmpty())
        return AdviceLevel::Caution;
    if (entry.source == UninstallSource::CurrentUser)
        return AdviceLevel::Removable;
    if (anyOf(name, {"toolbar", "helper", "updater", "旧版本", "old"}))
        return AdviceLevel::Removable;
    return AdviceLevel::Caution;
}

QString adviceLabel(AdviceLevel level)
{
    switch (level) {
    case AdviceLevel::Removable:
        return QStringLiteral("可卸载");
    case AdviceLevel::NotRecommended:
        return QStringLiteral("不建议");
    case AdviceLevel::Caution:
        // Caution leaves the switch to share the final return with a value outside the
        // enumeration, so an unexpected level reads as the careful one.
        break;
    }
    return QStringLiteral("谨慎");
}

QString adviceExplanation(AdviceLevel level)
{
    // These sentences are looked up under "UninstallModel", not under the context of the tr()
    // helper above; moving them to tr() would miss their translations.
    const auto text = [](const char *source) { return QCoreApplication::translate("UninstallModel", source); };
    switch (level) {
    case AdviceLevel::Removable:
        return text("可卸载: 用户级条目、工具栏/助手/更新器或旧版本特征明显,仍建议确认不再使用。");
    case AdviceLevel::NotRecommended:
        return text("不建议: 可能属于 Microsoft/Windows/驱动/运行库或系统路径,不建议直接卸载。");
    case AdviceLevel::Caution:
        break;
    }
    return text("谨慎: 缺少卸载命令或来源不明确,建议先确认发布者和安装目录。");
}

QString sourceLabel(UninstallSource source)
{
    switch (source) {
    case UninstallSource::LocalMachine:
        return QStringLiteral("系统 64");
    case UninstallSource::LocalMachineWow64:
        return QStringLiteral("系统 32");
    case UninstallSource::CurrentUser:
        return QStringLiteral("用户");
    }
    return QString();
}

QString entryId(const UninstallEntry &entry)
{
    // The reply is matched against this exact text, so it goes out unchanged, without trimming or
    // a change of case.
    return entry.keyName.isEmpty() ? entry.displayName : entry.keyName;
}

// Works in steps of 1024. 1536 KB is 1.5 MB and gives "1.5 MB"; 153600 KB gives "150 MB", without
// a decimal from 100 MB on; 1572864 KB is 1536 MB and gives "1.50 GB". Zero and negative sizes
// give "0 MB", while 1 KB already gives "0.0 MB".
QString formatSizeFromKB(qint64 kb)
{
    if (kb < 1)
        return QStringLiteral("0 MB");
    const double mb = static_cast<double>(kb) / 1024.0;
    if (mb < 1024.0)
        return QString::number(mb, 'f', mb < 100.0 ? 1 : 0) + QStringLiteral(" MB");
    return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

// Leaves total alone, since it counts rows the filters hide as well; the caller of summaryLine
// sets it.
void VisibleCounts::add(const UninstallEntry &entry)
{
    ++visible;
    switch (adviceLevelFor(entry)) {
    case AdviceLevel::Removable:
        ++removable;
        break;
    case AdviceLevel::NotRecommended:
        ++notRecommended;
        break;
    case AdviceLevel::Caution:
        ++caution;
        break;
    }
    sizeKB += entry.estimatedSizeKB;
}

QString summaryLine(const VisibleCounts &counts)
{
    return tr("扫描结果 %1 / %2 · 可卸载 %3 · 谨慎 %4 · 不建议 %5 · 估算占用 %6")
        .arg(counts.visible)
        .arg(counts.total)
        .arg(counts.removable)
        .arg(counts.caution)
        .arg(counts.notRecommended)
        .arg(formatSizeFromKB(counts.sizeKB));
}

QString statusLine(int visible, int total, const UninstallEntry &selected)
{
    QString text =
        visible == total ? tr("共 %1 个已安装软件").arg(total) : tr("匹配 %1 / %2 个").arg(visible).arg(total);
    // Name and size go into one arg() call, which fills both places in a single pass. With chained
    // calls a "%2" inside a program's name would be taken for a placeholder.
    if (!selected.displayName.isEmpty())
        text += tr(" · 已选 %1 (%2)").arg(untrustedText(selected.displayName), selected.sizeDisplay());
    return text;
}

AdviceLine adviceLine(const UninstallEntry &selected)
{
    if (selected.displayName.isEmpty())
        return {tr("选择软件查看卸载风险摘要与本地判断依据。"), theme::textSecondary()};
    const AdviceLevel level = adviceLevelFor(selected);
    QString reason;
    const char *colour = theme::warning();
    switch (level) {
    case AdviceLevel::Removable:
        reason = tr("该条目具备卸载命令或属于用户级/辅助组件,可通过授权后启动卸载程序。");
        colour = theme::success();
        break;
    case AdviceLevel::NotRecommended:
        reason = tr("发布者、名称或路径显示它可能属于系统组件、驱动或运行库,不建议直接处理。");
        colour = theme::danger();
        break;
    case AdviceLevel::Caution:
        // Caution has two causes in adviceLevelFor, a missing command or no rule that matched. The
        // same trimmed test tells them apart here, so the two must change together.
        reason = selected.uninstallString.trimmed().isEmpty()
                     ? tr("该条目没有卸载命令,可能是 Store/MSIX 或系统登记项,建议先确认来源。")
                     : tr("普通应用条目,建议确认不再使用后再执行卸载。");
        break;
    }
    return {QStringLiteral("%1 · %2 · %3").arg(adviceLabel(level), untrustedText(selected.displayName), reason),
            colour};
}

consent::Request uninstallRequest(const UninstallEntry &entry, const UninstallLaunch &launch)
{
    // An empty value is named as unknown. The uninstall command below does not go through this
    // helper, so an empty one leaves its line blank after the label.
    const auto field = [](const QString &value) { return value.isEmpty() ? tr("(未知)") : untrustedText(value); };
    consent::Request request;
    request.action = QStringLiteral("execute_uninstall");
    request.title = tr("执行卸载");
    request.summary = tr("即将启动「%1」的卸载程序。").arg(untrustedText(entry.displayName));
    request.detail = tr("版本: %1\n发布者: %2\n安装位置: %3\nUninstallString: %4")
                         .arg(field(entry.displayVersion), field(entry.publisher), field(entry.installLocation),
                              untrustedText(entry.uninstallString));
    // What the system will actually start, as the line was read right before the question.
    request.detail += tr("\n将启动的程序: %1").arg(field(launch.program));
    // Appended as a piece of its own, with its values filled in first: running arg() over the
    // whole detail would also replace "%1" or "%2" in the entry's own texts.
    if (launch.asDesktopUser())
        request.detail += tr("\n启动方式: 以桌面用户的权限启动 (不带管理员权限), 因为 %1 不只管理员能改动 "
                             "(%2)。要求管理员权限的卸载程序这样启动不了, 本程序会说明原因, 不会改用管理员权限启动它")
                              .arg(field(launch.changeableStep), launch.changedBy);
    return request;
}

// Location and command count as missing when they hold only blanks, but a value that is there is
// printed with its blanks kept.
QString detailsReport(const UninstallEntry &entry)
{
    const QStringList lines{
        QStringLiteral("KelvoRanth 卸载项详情"),
        tr("软件名: %1").arg(visibleMarks(entry.displayName)),
        tr("版本: %1").arg(orUnknown(entry.displayVersion)),
        tr("发布者: %1").arg(orUnknown(entry.publisher)),
        tr("来源: %1").arg(sourceLabel(entry.source)),
        tr("估算大小: %1").arg(entry.sizeDisplay()),
        tr("建议: %1").arg(adviceLabel(adviceLevelFor(entry))),
        tr("安装位置: %1")
            .arg(entry.installLocation.trimmed().isEmpty() ? tr("(未知)") : visibleMarks(entry.installLocation)),
        tr("卸载命令: %1")
            .arg(entry.uninstallString.trimmed().isEmpty() ? tr("(未提供)") : visibleMarks(entry.uninstallString)),
        tr("注册表键: %1").arg(orUnknown(entry.keyName)),
    };
    return lines.join(QLatin1Char('\n'));
}

QString snapshotReport(const QList<UninstallEntry> &rows, int total, const QString &search,
                       const QString &adviceFilterText, const QString &now)
{
    // The rows are walked before the header is put together, because the header's size and advice
    // totals come from the same pass. They cover only the rows given, while the total is the
    // caller's figure.
    VisibleCounts counts;
    QStringList items;
    for (const UninstallEntry &entry : rows) {
        counts.add(entry);
        items << QStringLiteral("- [%1] %2 | %3 | %4 | %5 | %6 | %7")
                     .arg(adviceLabel(adviceLevelFor(entry)), entry.sizeDisplay(), visibleMarks(entry.displayName),
                          trimmedOr(entry.displayVersion, tr("(未知版本)")),
                          trimmedOr(entry.publisher, tr("(未知发布者)")), sourceLabel(entry.source),
                          trimmedOr(entry.installLocation, tr("(未记录位置)")));
        items << tr("  卸载命令: %1").arg(trimmedOr(entry.uninstallString, tr("(未提供卸载命令)")));
    }
    const QString trimmedSearch = search.trimmed();
    const QStringList parts{
        QStringLiteral("KelvoRanth 卸载管理快照"),
        tr("生成时间: %1").arg(now),
        tr("搜索条件: %1").arg(trimmedSearch.isEmpty() ? tr("(无)") : visibleMarks(trimmedSearch)),
        tr("建议筛选: %1").arg(adviceFilterText.isEmpty() ? tr("全部判断") : adviceFilterText),
        tr("可见/总数: %1 / %2").arg(rows.size()).arg(total),
        tr("可见估算占用: %1").arg(formatSizeFromKB(counts.sizeKB)),
        tr("建议统计: 可卸载 %1 · 谨慎 %2 · 不建议 %3")
            .arg(counts.removable)
            .arg(counts.caution)
            .arg(counts.notRecommended),
        tr("可见卸载项:"),
        items.join(QLatin1Char('\n')),
    };
    return parts.join(QLatin1Char('\n'));
}

ReviewRequest reviewRequest(const QList<UninstallEntry> &entries)
{
    ReviewRequest request;
    QJsonArray array;
    for (const UninstallEntry &entry : entries) {
        const QString id = entryId(entry);
        request.ids << id;
        // QJsonObject keeps its keys sorted, which is the order the exchange fixes.
        array.append(QJsonObject{{QStringLiteral("id"), id},
                                 {QStringLiteral("location"), entry.installLocation},
                                 {QStringLiteral("name"), entry.displayName},
                                 {QStringLiteral("publisher"), entry.publisher},
                                 {QStringLiteral("size"), entry.sizeDisplay()},
                                 {QStringLiteral("version"), entry.displayVersion}});
    }
    // Compact JSON in UTF-8, which is why it is read back with fromUtf8 for the prompt below.
    request.array = QJsonDocument(array).toJson(QJsonDocument::Compact);
    request.systemPrompt =
        tr("你是 Windows 软件管理专家。用户给你一组「已安装软件」, 逐个判断是否建议卸载。只输出 JSON 数组, "
           "不要任何额外文字或 markdown 围栏。每个元素: "
           "{\"id\":\"原样回传\",\"verdict\":\"可卸|谨慎|勿动\",\"reason\":\"≤30字中文理由\"}。判断依据: "
           "这是什么软件、是否常用/捆绑/广告/冗余、卸载是否安全、是否系统或运行库依赖(勿动)。");
    request.userText = tr("请逐个判断以下软件 (JSON):\n%1").arg(QString::fromUtf8(request.array));
    return request;
}

ReviewReply readReviewReply(const QString &reply, const QStringList &sent)
{
    QString text = reply.trimmed();
    // Keeps the text from the first "[" to the last "]", so a fenced reply loses its fence and the
    // word "json" after it. Taking the last bracket keeps a "]" inside a reason from ending the
    // array early. Without such a pair the text stays whole and the parse below decides.
    if (!text.isEmpty() && text.contains(QLatin1Char('['))) {
        const qsizetype start = text.indexOf(QLatin1Char('['));
        const qsizetype end = text.lastIndexOf(QLatin1Char(']'));
        if (start < end)
            text = text.mid(start, end - start + 1);
    }
    ReviewReply result;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return result;
    // Set before any element is looked at: "[]" is a readable reply with no verdicts, which the
    // caller can tell from one that could not be parsed.
    result.readable = true;
    const QSet<QString> wanted(sent.cbegin(), sent.cend());
    for (const QJsonValue &element : document.array()) {
        // An element that is no object becomes an empty one, and a field that is no string becomes
        // an empty text. A number as the id is therefore skipped below instead of ending the
        // reading.
        const QJsonObject object = element.toObject();
        ReviewVerdict verdict{object.value(QStringLiteral("id")).toString(),
                              object.value(QStringLiteral("verdict")).toString(),
                              object.value(QStringLiteral("reason")).toString()};
        if (verdict.id.isEmpty() || verdict.verdict.isEmpty() || !wanted.contains(verdict.id))
            continue;
        // The verdict word is passed on as written, without comparing it to the three the prompt
        // asks for; the reason may be empty.
        result.verdicts.append(verdict);
    }
    return result;
}

QString plainToolTip(const QString &text)
{
    // The qualified name is needed: a plain call would find this function first and recurse
    // without end.
    return kelvoranth::plainToolTip(text);
}

} // namespace kelvoranth::uninstallpage
