/*
 * Builds the texts the unlocker page shows: chip labels cut to a width, log and report lines, and
 * the questions asked before processes are closed or ended or files deleted. The functions work on
 * their arguments alone, keep no state and leave acting on the answer to the caller. A question is
 * put together in reading order: an opening sentence, one bullet per entry through listInto, any
 * warnings, then the prompt. The one exception to text building is holdersChanged, which compares
 * two listings so that a confirmed action can stop when the holders differ.
 */
#include "ui/panels/unlocker/unlockertexts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

#include "base/givenpath.h"
#include "base/shortenedpath.h"
#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/pathtext.h"

namespace kelvoranth::unlockertexts {

namespace {

// Free functions have no tr of their own, so the context is named by hand. A string not found
// under that name comes back untranslated.
QString tr(const char *text)
{
    return QCoreApplication::translate("UnlockerPanel", text);
}

// A question shows this many entries; the rest go into the box's details.
constexpr int kListedInText = 8;

QString bullet(const QString &line)
{
    return QStringLiteral("• ") + line;
}

// Lists `lines` in the text up to the limit, all of them in the details when cut.
void listInto(Question *question, const QStringList &lines)
{
    // With 11 lines, 8 are shown, the ninth line says 3 more, and the details hold all 11. With 8
    // or fewer the details stay empty.
    QStringList shown = lines.mid(0, kListedInText);
    if (lines.size() > kListedInText) {
        shown.append(tr("… 另有 %1 项,见详细信息").arg(lines.size() - kListedInText));
        question->details = lines.join(QLatin1Char('\n'));
    }
    // Appends to the text, so the opening sentence must be set before this call and the closing
    // prompt added after it.
    question->text += shown.join(QLatin1Char('\n'));
}

// Works on the spelling alone and never asks the disk: "C:\Windows\" becomes "c:/windows", while
// links and ".." stay unresolved.
QString comparable(const QString &path)
{
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "C:\" ends up as "c:", which within still matches against "c:/windows", because the
    // character after the prefix is a slash. A lone "/" is kept.
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text.toCaseFolded();
}

// Both paths must come from comparable. The slash check keeps "c:/windowsold" out of "c:/windows";
// reading the character after the prefix is in range because equal paths were already answered.
bool within(const QString &inner, const QString &outer)
{
    return inner == outer || (inner.startsWith(outer) &&
                              (outer.endsWith(QLatin1Char('/')) || inner.at(outer.size()) == QLatin1Char('/')));
}

} // namespace

QString chipLabel(const QString &path)
{
    // A path that ends in a slash, such as a drive root, has no file name; the whole path then
    // serves as the label.
    const QString name = QFileInfo(path).fileName();
    return visibleMarks(name.isEmpty() ? path : name);
}

QString chipShown(const QString &text)
{
    return quotedName(text);
}

// Widths are measured with `metrics`, so they must belong to the font the text is drawn in. The
// message box polishes its label first for that reason.
QString wrappable(const QString &text, const QFontMetrics &metrics)
{
    // Narrower than any question's or status line's lines: a mark is taken only where a line
    // ends, so more of them than needed change nothing drawn.
    constexpr int kNarrowLine = 240;
    return pathtext::breakable(text, kNarrowLine,
                               [&metrics](const QString &run) { return metrics.horizontalAdvance(run); });
}

namespace {

// Counts UTF-16 units: "report1" and "report2" share 6.
qsizetype sharedStart(const QString &a, const QString &b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(n) == b.at(n))
        ++n;
    // Never between the two halves of a surrogate pair.
    if (n > 0 && n < a.size() && a.at(n).isLowSurrogate())
        --n;
    return n;
}

qsizetype sharedEnd(const QString &a, const QString &b)
{
    qsizetype n = 0;
    while (n < a.size() && n < b.size() && a.at(a.size() - 1 - n) == b.at(b.size() - 1 - n))
        ++n;
    // The unit at size - n is the first of the shared end. If it is a low surrogate, its other
    // half differs between the two, so it is given up.
    if (n > 0 && n < a.size() && a.at(a.size() - n).isLowSurrogate())
        --n;
    return n;
}

// Moves a cut off the middle of a surrogate pair, towards `down` or up.
qsizetype whole(const QString &text, qsizetype at, bool down)
{
    // Zero and the full length are valid cuts already, and reading a unit at the full length would
    // be out of range.
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        return down ? at - 1 : at + 1;
    return at;
}

} // namespace

// Keeps the part that tells a label from its siblings, which plain middle elision could hide. For
// "report_2023_final.docx" beside "report_2024_final.docx", the shared start is 10 and the shared
// end 11, so the shortest form is "repo…3….docx"; it then grows on both sides while it fits.
QString chipText(const QString &label, const QStringList &labels, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(label) <= width)
        return label;
    const qsizetype length = label.size();
    qsizetype start = 0;
    qsizetype end = 0;
    for (const QString &other : labels) {
        // The list may hold the label itself or another with the same text. Comparing with it
        // would count the whole label as shared.
        if (other == label)
            continue;
        start = qMax(start, sharedStart(label, other));
        end = qMax(end, sharedEnd(label, other));
    }
    // The two shared parts can overlap: "aa" beside "aaa" shares 2 at the start and 2 at the end.
    // The start wins, which keeps length - end from falling below start.
    end = qMin(end, length - start);
    if (start == 0 && end == 0)
        return metrics.elidedText(label, Qt::ElideMiddle, width);

    const QString dots(QChar(0x2026));
    // What stays of the shared beginning and end: a few characters, and the extension.
    const qsizetype head = whole(label, qMin<qsizetype>(start, 4), true);
    // An extension counts with its dot and is kept up to 8 units; otherwise the last 4 units stand
    // in for it.
    const qsizetype dot = label.lastIndexOf(QLatin1Char('.'));
    qsizetype tail = dot >= 0 && length - dot <= 8 ? length - dot : 4;
    // The tail may not be longer than the shared end, or it would take in part of what differs.
    tail = qMin(tail, end);
    tail = length - whole(label, length - tail, false);
    // Needs head <= from <= to <= length - tail. Dots appear only where something is left out, so
    // a side that has grown all the way loses them.
    const auto compose = [&](qsizetype from, qsizetype to) {
        return label.left(head) + (from > head ? dots : QString()) + label.mid(from, to - from) +
               (to < length - tail ? dots : QString()) + label.right(tail);
    };
    // The part where this label parts ways with the others, widened while it fits.
    qsizetype from = start;
    qsizetype to = length - end;
    // Nothing is left between the shared parts, so one unit of the shared end is shown, unless the
    // tail already begins there.
    if (to <= from)
        to = qMin(length - tail, from + 1);
    if (metrics.horizontalAdvance(compose(from, to)) > width) {
        // Not even that: the shared beginning goes, then the shared end; what stays is the
        // start of where it parts ways, elided at its end.
        const QString lead = start > 0 ? dots : QString();
        for (const QString &trail : {dots + label.right(tail), dots}) {
            const int room = width - metrics.horizontalAdvance(lead) - metrics.horizontalAdvance(trail);
            if (room <= 0)
                continue;
            // The trail brings its own dots, so those elidedText adds are cut off below. Their
            // width is lent to the part here.
            QString part = metrics.elidedText(label.mid(start, length - tail - start), Qt::ElideRight,
                                              room + metrics.horizontalAdvance(dots));
            if (part.endsWith(dots))
                part.chop(1);
            if (!part.isEmpty())
                return lead + part + trail;
        }
        return metrics.elidedText(label, Qt::ElideMiddle, width);
    }
    // Each pass tries one character on the left, then one on the right. Since a step is taken only
    // after it was measured, the loop ends with the widest form reached that still fits.
    for (bool grew = true; grew;) {
        grew = false;
        if (from > head) {
            const qsizetype wider = whole(label, from - 1, true);
            if (metrics.horizontalAdvance(compose(wider, to)) <= width) {
                from = wider;
                grew = true;
            }
        }
        if (to < length - tail) {
            const qsizetype wider = whole(label, to + 1, false);
            if (metrics.horizontalAdvance(compose(from, wider)) <= width) {
                to = wider;
                grew = true;
            }
        }
    }
    return compose(from, to);
}

namespace {

// A paste of a whole document would fill the log with its lines.
constexpr int kRefusedListed = 20;

QString refusedLine(const RefusedPaste &refused)
{
    // Shortened before it is quoted, so the cut cannot take a quote mark away. Both values go in
    // with one arg call, so a "%2" in the pasted line stays as typed.
    return QStringLiteral("%1 %2").arg(quotedName(shortenedPath(refused.line)), refused.reason);
}

} // namespace

QStringList refusedPasteLines(const QList<RefusedPaste> &refused)
{
    QStringList lines;
    for (const RefusedPaste &line : refused.mid(0, kRefusedListed))
        lines << refusedLine(line);
    if (refused.size() > kRefusedListed)
        lines << tr("… 另有 %1 行未列出").arg(refused.size() - kRefusedListed);
    return lines;
}

// One refused line is told in full with its reason; from two on only the count fits the status.
QString refusedPasteStatus(const QString &told, const QList<RefusedPaste> &refused)
{
    if (refused.isEmpty())
        return told;
    if (refused.size() == 1)
        return told + QStringLiteral(" · ") + refusedLine(refused.first());
    return told + tr(" · 已忽略 %1 行, 原因见操作日志").arg(refused.size());
}

QString logEntryHtml(const QString &time, int level, const QString &message)
{
    QString tag = QStringLiteral("INFO");
    const char *colour = theme::info();
    if (level == 1) {
        tag = QStringLiteral("WARN");
        colour = theme::warning();
    } else if (level == 2) {
        tag = QStringLiteral("ERROR");
        colour = theme::danger();
    }
    // Escaping keeps markup in a message from being read as HTML. All values go in with one arg
    // call, so a "%5" in the message is not taken for a placeholder.
    return QStringLiteral("<div><span style='color:%5'>[%1]</span> <span style='color:%2;font-weight:400'>%3</span> "
                          "<span style='color:%6'>%4</span></div>")
        .arg(time, QLatin1String(colour), tag, visibleMarks(message).toHtmlEscaped(), QLatin1String(theme::textMuted()),
             QLatin1String(theme::textPrimary()));
}

QString report(const ReportInput &input)
{
    QStringList lines;
    lines << tr("KelvoRanth 文件解锁报告");
    lines << tr("生成时间: %1").arg(input.generated.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    lines << tr("目标路径: %1 个").arg(input.targets.size());
    for (const QString &target : input.targets)
        lines << QStringLiteral("- %1").arg(visibleMarks(target));
    if (input.targets.isEmpty())
        lines << tr("- 当前路径列表为空");
    if (!input.removedPaths.isEmpty()) {
        lines << QString() << tr("最近移除路径:");
        for (const QString &path : input.removedPaths)
            lines << QStringLiteral("- %1").arg(visibleMarks(path));
    }
    lines << QString();
    // Counted over the rows rather than taken from the size of checkedPids, so a ticked PID
    // without a row is not counted.
    int ticked = 0;
    for (const ProcessInfo &row : input.rows)
        ticked += input.checkedPids.contains(row.pid) ? 1 : 0;
    lines << tr("占用进程: %1 个, 已勾选: %2 个").arg(input.rows.size()).arg(ticked);
    for (const ProcessInfo &row : input.rows) {
        // The names and paths go in last and together, so a percent sign in them cannot catch a
        // later value.
        lines << QStringLiteral("- [%1] PID %2 | %3 | %4 | %5")
                     .arg(input.checkedPids.contains(row.pid) ? tr("已勾选") : tr("未勾选"))
                     .arg(row.pid)
                     .arg(row.appName.isEmpty() ? tr("(未命名)") : visibleMarks(row.appName),
                          row.needsAdmin ? tr("需要管理员") : tr("普通权限"),
                          row.imagePath.isEmpty() ? tr("路径不可访问") : visibleMarks(row.imagePath));
    }
    if (input.rows.isEmpty())
        lines << tr("- 占用进程列表为空: 当前未发现占用进程, 或本次未对目标路径执行查询");
    lines << QString() << tr("操作日志:");
    const QString log = input.logText.trimmed();
    if (log.isEmpty()) {
        lines << tr("- 当前页未产生操作日志,拖入文件、查询占用或执行解锁后会追加记录");
    } else {
        for (const QString &part : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString line = part.trimmed();
            if (!line.isEmpty())
                lines << QStringLiteral("- %1").arg(line);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString processLine(const ProcessInfo &process)
{
    const QString name = process.appName.isEmpty() ? tr("(未命名)") : untrustedText(process.appName);
    QString line = tr("%1 (PID %2)").arg(name).arg(process.pid);
    if (!process.serviceShortName.isEmpty())
        line += tr(" · 服务 %1").arg(untrustedText(process.serviceShortName));
    line +=
        QStringLiteral(" · ") + (process.imagePath.isEmpty() ? tr("路径不可访问") : untrustedText(process.imagePath));
    return line;
}

Question killQuestion(const QList<ProcessInfo> &processes)
{
    Question question;
    // The count covers all the processes, also when the list below is cut.
    question.text = tr("将立即终止 %1 个进程,未保存的数据将丢失。\n\n").arg(processes.size());
    QStringList lines;
    for (const ProcessInfo &process : processes)
        lines << bullet(processLine(process));
    listInto(&question, lines);
    question.text += tr("\n\n请仅在确认这些进程不重要时执行。\n\n是否继续?");
    return question;
}

// Returns the targets as spelled by the caller, each entry at most once however many folders it
// touches.
QStringList protectedHits(const QStringList &targets, const QStringList &folders)
{
    QStringList hits;
    for (const QString &target : targets) {
        const QString path = comparable(target);
        for (const QString &folder : folders) {
            const QString root = comparable(folder);
            if (root.isEmpty() || path.isEmpty())
                continue;
            // Checked both ways: a target inside a protected folder counts, and so does one that
            // contains it, such as the drive root above the Windows folder.
            if (within(path, root) || within(root, path)) {
                hits << target;
                break;
            }
        }
    }
    return hits;
}

Question deleteQuestion(const QList<DeleteTarget> &targets, const QStringList &protectedFolders, const Holding &holding)
{
    Question question;
    // The caller passes -1 processes when no listing of the holders is at hand. That is neither
    // free nor held, so the wording that promises neither is used.
    const bool free = holding.processes == 0 && holding.unaskedFiles == 0;
    if (free) {
        // A program may still open one before its turn: that one waits for the restart.
        question.text = tr("没有程序占用, 将立即删除 %1 个文件,操作不可撤销 (届时被占用的, 在系统下次重启时删除)。\n\n")
                            .arg(targets.size());
    } else if (targets.size() == 1 && !targets.first().folder && holding.processes > 0) {
        // With a single file that has a holder there is no doubt which one is held, so the restart
        // can be named outright. A folder may be held only in part.
        question.text = tr("将在系统下次重启时删除 %1 个文件,操作不可撤销。\n\n").arg(targets.size());
    } else {
        // Which of them a program holds the system does not say: each goes as it is found.
        question.text = tr("将删除 %1 个文件,操作不可撤销: 没有程序占用的立即删除, 被占用的在系统下次重启时删除。\n\n")
                            .arg(targets.size());
    }
    QStringList lines;
    QStringList paths;
    QStringList trimmed;
    const auto quoted = [](const QString &path) { return quotedPath(path); };
    for (const DeleteTarget &target : targets) {
        // Judged where it is acted on: a subst drive, a short name or an administrative share
        // reaches the system's folders as much as their own names do.
        paths << (target.actedOn.isEmpty() ? target.path : target.actedOn);
        // In visible quotes: a blank or period at a name's end is part of what is deleted.
        QString shown = quoted(target.path);
        if (!target.actedOn.isEmpty())
            shown += QStringLiteral(" → ") + quoted(target.actedOn);
        lines << bullet(target.folder ? tr("%1 (文件夹,连同其中全部内容)").arg(shown) : shown);
        if (!target.trimmedNeighbour.isEmpty())
            trimmed << bullet(tr("粘贴的 %1 末尾的空白已去掉, 将删除的是它; 旁边名称末尾带空白的 %2 不会删除 "
                                 "(要删除后者, 请粘贴加了双引号的路径)")
                                  .arg(quoted(target.path), quoted(target.trimmedNeighbour)));
    }
    listInto(&question, lines);
    if (!trimmed.isEmpty())
        question.text += tr("\n\n⚠ 注意名称末尾的空白:\n") + trimmed.join(QLatin1Char('\n'));
    // The hits come from `paths`, so the warning names the place acted on, which may differ from
    // the spelling in the list above.
    const QStringList hits = protectedHits(paths, protectedFolders);
    if (!hits.isEmpty()) {
        question.text += tr("\n\n⚠ 其中 %1 个路径位于 Windows 系统文件夹或程序文件夹,或包含这些文件夹,"
                            "删除后 Windows 或已安装的程序可能无法启动:\n")
                             .arg(hits.size());
        QStringList hitLines;
        for (const QString &hit : hits)
            hitLines << bullet(quotedPath(hit));
        question.text += hitLines.mid(0, kListedInText).join(QLatin1Char('\n'));
        // More than 8 hits mean more than 8 targets, so listInto has already filled the details
        // this line points to.
        if (hitLines.size() > kListedInText)
            question.text += QLatin1Char('\n') + tr("… 另有 %1 项,见详细信息").arg(hitLines.size() - kListedInText);
    }
    question.text += tr("\n\n需要管理员权限,如失败请右键以管理员身份重启 KelvoRanth。\n\n是否继续?");
    return question;
}

Question serviceCloseQuestion(const QList<ProcessInfo> &services)
{
    Question question;
    question.text = tr("已勾选的占用进程中有 %1 个属于 Windows 服务,关闭句柄会请求停止这些服务,"
                       "依赖它们的功能会暂时不可用:\n\n")
                        .arg(services.size());
    QStringList lines;
    for (const ProcessInfo &process : services)
        lines << bullet(processLine(process));
    listInto(&question, lines);
    question.text += tr("\n\n是否继续?");
    return question;
}

// Asked after a close of only the ticked processes proved unsupported. `ticked` is used for the
// sentence alone; the list names every holder, since all of them will be asked to exit.
Question closeAllQuestion(const QList<ProcessInfo> &all, int ticked)
{
    Question question;
    question.text = tr("系统无法只关闭已勾选的 %1 个进程,只能请求全部 %2 个占用进程保存并退出"
                       "(不会强制结束):\n\n")
                        .arg(ticked)
                        .arg(all.size());
    QStringList lines;
    for (const ProcessInfo &process : all)
        lines << bullet(processLine(process));
    listInto(&question, lines);
    question.text += tr("\n\n是否请求全部占用进程退出?");
    return question;
}

// The start time tells a reused PID from the process that had it before: (10, 5) against (10, 9)
// is a change. A holder that has gone counts as much as a new one.
bool holdersChanged(const QList<ProcessInfo> &shown, const QList<ProcessInfo> &now)
{
    const auto identities = [](const QList<ProcessInfo> &list) {
        QList<QPair<quint32, quint64>> ids;
        for (const ProcessInfo &process : list)
            ids.append({process.pid, process.startTime});
        // Sorted so that the same holders listed in another order compare equal.
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    return identities(shown) != identities(now);
}

} // namespace kelvoranth::unlockertexts
