#include "ui/panels/alerts/alerttexts.h"

#include <QCoreApplication>
#include <QStringList>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"

namespace kelvoranth::alertpage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("AlertPanel", text);
}

QString timeText(const QDateTime &time, const char *format)
{
    return time.isValid() ? time.toString(QLatin1String(format)) : QString();
}

} // namespace

QString severityLabel(int severity)
{
    switch (severity) {
    case 0:
        return tr("信息");
    case 1:
        return tr("警告");
    case 2:
        return tr("严重");
    default:
        return QString();
    }
}

QString severityToolTip(int severity)
{
    switch (severity) {
    case 0:
        return tr("信息: 普通变更事件,用于保留审计上下文。");
    case 1:
        return tr("警告: 可能影响启动、软件残留或可执行文件完整性,建议结合来源判断。");
    case 2:
        return tr("严重: 系统关键目录、服务或高风险启动路径发生变化,建议立即核查。");
    default:
        return QString();
    }
}

const char *severityColour(int severity)
{
    switch (severity) {
    case 1:
        return theme::warning();
    case 2:
        return theme::danger();
    default:
        return theme::textSecondary();
    }
}

QString sourceLabel(int source)
{
    switch (source) {
    case 0:
        return tr("文件");
    case 1:
        return tr("启动项");
    case 2:
        return tr("软件");
    case 3:
        return tr("服务");
    default:
        return QString();
    }
}

QString sourceToolTip(int source)
{
    switch (source) {
    case 0:
        return tr("文件: 来自 NTFS USN Journal 的文件创建、修改、删除或重命名事件。");
    case 1:
        return tr("启动项: 注册表 Run 项发生变化,可能影响开机自启。");
    case 2:
        return tr("软件: 卸载信息发生变化,可能来自安装、卸载或残留清理。");
    case 3:
        return tr("服务: Services 注册表发生变化,可能影响后台服务或驱动启动。");
    default:
        return QString();
    }
}

const char *sourceColour(int source)
{
    switch (source) {
    case 1:
        return theme::warning();
    case 2:
        return theme::success();
    case 3:
        return theme::danger();
    default:
        return theme::textSecondary();
    }
}

QString shortDetail(const QString &detail, int limit)
{
    const QString simple = visibleMarks(detail.simplified());
    if (simple.size() <= limit)
        return simple;
    return simple.left(limit - 1) + QStringLiteral("…");
}

ClueLine clueLine(const AlertEvent &event)
{
    if (event.summary.isEmpty())
        return {tr("选择告警即可查看来源、级别和处置线索"), theme::textSecondary()};
    const char *colour = event.severity == 2   ? theme::danger()
                         : event.severity == 1 ? theme::warning()
                                               : theme::accent();
    return {tr("线索: %1 · %2 · %3")
                .arg(sourceLabel(static_cast<int>(event.source)), severityLabel(event.severity),
                     shortDetail(event.detail, 120)),
            colour};
}

QString clueReport(const AlertEvent &event)
{
    return tr("来源: %1\n级别: %2\n标题: %3\n时间: %4\n详情: %5")
        .arg(sourceLabel(static_cast<int>(event.source)), severityLabel(event.severity), visibleMarks(event.summary),
             timeText(event.time, "HH:mm:ss"), event.detail);
}

WatchHealth watchHealth(int failed, int watchers)
{
    if (failed <= 0)
        return WatchHealth::Running;
    return failed >= watchers ? WatchHealth::Stopped : WatchHealth::Partial;
}

QString statusLine(int visible, int total, int unhandled, bool paused, int buffered, WatchHealth health)
{
    QString text;
    QString state = paused ? tr("已暂停") : tr("采集中");
    QString emptyState = paused ? tr("已暂停") : tr("事件采集中");
    if (health == WatchHealth::Stopped) {
        state = emptyState = tr("监控已停止");
    } else if (health == WatchHealth::Partial) {
        state = emptyState = paused ? tr("已暂停 · 部分监控已停止") : tr("部分监控已停止");
    }
    if (total == 0)
        text = tr("告警监控 · %1").arg(emptyState);
    else if (visible == total)
        text = tr("%1 个未处理告警 · 共 %2 条事件 · %3").arg(unhandled).arg(total).arg(state);
    else
        text = tr("%1 个未处理告警 · 匹配 %2 / %3 条 · %4").arg(unhandled).arg(visible).arg(total).arg(state);
    if (paused && buffered > 0)
        text += tr(" · 已缓冲 %1 条").arg(buffered);
    return text;
}

QString watchStateValue(bool paused, int buffered, WatchHealth health)
{
    if (health == WatchHealth::Stopped)
        return tr("已停止");
    if (paused)
        return tr("暂停 %1").arg(buffered);
    return health == WatchHealth::Partial ? tr("部分停止") : tr("实时");
}

QString watchFailureText(const QStringList &failures)
{
    QStringList lines;
    for (const QString &failure : failures)
        lines << QStringLiteral("⚠ ") + failure;
    return lines.join(QLatin1Char('\n'));
}

QString emptyCardText(bool noEvents, WatchHealth health)
{
    switch (health) {
    case WatchHealth::Stopped:
        return tr("监控已全部停止 (原因见上方), 不会再收到新的事件。重新打开本页会再次启动监控。");
    case WatchHealth::Partial:
        return noEvents ? tr("部分监控已停止 (原因见上方); 其余来源照常采集, 新的事件会以卡片形式出现在这里。")
                        : tr("部分监控已停止 (原因见上方); 其余来源照常采集。清空筛选、调整类型 / 来源后, "
                             "新的事件会以卡片形式出现在这里。");
    case WatchHealth::Running:
        break;
    }
    return noEvents
               ? tr("文件、注册表和系统行为监控仍在运行,新的事件会以卡片形式出现在这里。")
               : tr("文件、注册表和系统行为监控仍在运行。清空筛选、调整类型 / 来源后,新的事件会以卡片形式出现在这里。");
}

QString snapshotReport(const QList<AlertEvent> &all, const QList<AlertEvent> &visible, const SnapshotFilters &filters,
                       const QDateTime &now)
{
    int allCounts[3] = {0, 0, 0};
    int visibleCounts[3] = {0, 0, 0};
    for (const AlertEvent &event : all)
        if (event.severity >= 0 && event.severity <= 2)
            ++allCounts[event.severity];
    QStringList items;
    for (const AlertEvent &event : visible) {
        if (event.severity >= 0 && event.severity <= 2)
            ++visibleCounts[event.severity];
        items << QStringLiteral("[%1] %2 | %3 | %4 | %5")
                     .arg(severityLabel(event.severity), sourceLabel(static_cast<int>(event.source)),
                          timeText(event.time, "yyyy-MM-dd HH:mm:ss"),
                          event.summary.isEmpty() ? tr("未命名事件") : visibleMarks(event.summary),
                          shortDetail(event.detail, 180));
    }
    QStringList lines{
        QStringLiteral("KelvoRanth 告警快照"),
        tr("生成时间: %1").arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
        tr("状态: %1").arg(filters.paused ? tr("已暂停") : tr("采集中")),
        tr("暂停缓冲: %1 条").arg(filters.buffered),
        tr("筛选: 类型=%1, 来源=%2, 仅看可疑=%3")
            .arg(filters.type, filters.source, filters.suspiciousOnly ? tr("是") : tr("否")),
        tr("可见告警: %1 / 全部事件: %2").arg(visible.size()).arg(all.size()),
        tr("全部统计: 严重 %1, 警告 %2, 信息 %3").arg(allCounts[2]).arg(allCounts[1]).arg(allCounts[0]),
        tr("可见统计: 严重 %1, 警告 %2, 信息 %3").arg(visibleCounts[2]).arg(visibleCounts[1]).arg(visibleCounts[0]),
        QString(),
        tr("可见告警列表:"),
    };
    lines << items;
    return lines.join(QLatin1Char('\n'));
}

} // namespace kelvoranth::alertpage
