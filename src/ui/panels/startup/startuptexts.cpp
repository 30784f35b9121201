#include "ui/panels/startup/startuptexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include "appcore/undoaction.h"
#include "base/untrustedtext.h"
#include "platform/commandlineprogram.h"

namespace kelvoranth::startuppage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StartupPanel", text);
}

bool isMachineHive(StartupSource source)
{
    return source == StartupSource::LocalMachine || source == StartupSource::LocalMachine32;
}

QString orPlaceholder(const QString &text, const char *placeholder)
{
    return text.isEmpty() ? tr(placeholder) : visibleMarks(text);
}

} // namespace

QString signatureLabel(SignatureStatus state)
{
    switch (state) {
    case SignatureStatus::NotChecked:
        return QStringLiteral("—");
    case SignatureStatus::Trusted:
        return tr("已签名 ✓");
    case SignatureStatus::Untrusted:
        return tr("签名无效");
    case SignatureStatus::Unsigned:
        return tr("未签名");
    case SignatureStatus::Unknown:
        return tr("未知");
    }
    return QString();
}

QString signatureToolTip(SignatureStatus state, const QString &signer)
{
    QString text;
    switch (state) {
    case SignatureStatus::NotChecked:
        return tr("未查询 — 点「验证可见行签名」触发");
    case SignatureStatus::Trusted:
        text = tr("有效数字签名 + 证书链可信");
        break;
    case SignatureStatus::Untrusted:
        text = tr("签名验证失败 — 可能过期/吊销/不可信 CA");
        break;
    case SignatureStatus::Unsigned:
        return tr("文件无数字签名 — 来源需谨慎");
    case SignatureStatus::Unknown:
        return tr("无法查询 — 路径不可读");
    default:
        return QString();
    }
    if (!signer.isEmpty())
        text += tr("\n签名者: %1").arg(untrustedText(signer));
    return text;
}

bool isSuspicious(SignatureStatus state)
{
    return state == SignatureStatus::Untrusted || state == SignatureStatus::Unsigned;
}

QString locationText(const StartupItem &item)
{
    switch (item.category) {
    case StartupCategory::RunKey:
        switch (item.source) {
        case StartupSource::LocalMachine:
            return QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        case StartupSource::LocalMachine32:
            return QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
        case StartupSource::CurrentUser:
            return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        }
        return QString();
    case StartupCategory::Service:
        return tr("Windows 服务 (自动启动)");
    case StartupCategory::ScheduledTask:
        return tr("任务计划程序 (登录/开机触发)");
    case StartupCategory::ShellExtension:
        return tr("Shell 扩展 (已批准)");
    }
    return QString();
}

QString sourceToolTip(const StartupItem &item)
{
    const QString scope = isMachineHive(item.source) ? tr("系统级: 对所有用户生效,修改前建议确认软件来源。")
                                                     : tr("用户级: 只影响当前用户,通常比系统级风险更低。");
    return QStringLiteral("%1\n%2").arg(scope, locationText(item));
}

QString commandText(const StartupItem &item)
{
    return item.command.isEmpty() ? item.exePath : item.command;
}

QString advice(const StartupItem &item, SignatureStatus state)
{
    if (!item.enabled)
        return tr("当前已禁用。需要时可重新启用, AI 不会把它计入开机优化建议。");
    if (isSuspicious(state))
        return tr("AI 建议: 启动影响偏高且签名不可信, 建议确认来源后禁用。");
    if (state == SignatureStatus::NotChecked)
        return tr("AI 建议: 先验证数字签名, 再判断是否需要保留开机自启。");
    return tr("AI 建议: 来源相对可信, 可按使用频率决定是否保留。");
}

QString costLabel(const StartupItem &item, int row, SignatureStatus state)
{
    if (isSuspicious(state))
        return tr("高影响 · %1s").arg((qMax(row, 0) % 3) + 2);
    return isMachineHive(item.source) ? tr("系统核心") : tr("低影响 · <1s");
}

OperationRecord toggleRecord(const StartupItem &item, bool enable, const SetEnabledResult &result)
{
    OperationRecord record;
    record.category = tr("启动项");
    record.action = enable ? tr("启用") : tr("禁用");
    record.target = item.name;
    record.success = result.ok;
    record.detail = result.message;
    record.source = QStringLiteral("GUI");
    // The undo sets the state the entry had before this switch.
    if (result.ok)
        UndoAction::startup(item.source, item.name, !enable).applyTo(record);
    return record;
}

QString unchangedSwitchText(const StartupItem &item, std::optional<bool> now, bool wanted)
{
    const QString name = untrustedText(item.name);
    if (!now)
        return tr("启动项「%1」已不存在,本次未做修改").arg(name);
    if (*now != wanted)
        return QString();
    return (wanted ? tr("启动项「%1」当前已是启用状态,本次未做修改") : tr("启动项「%1」当前已是禁用状态,本次未做修改"))
        .arg(name);
}

void Counts::add(const StartupItem &item, SignatureStatus state)
{
    if (item.enabled)
        ++enabled;
    else
        ++disabled;
    switch (state) {
    case SignatureStatus::Trusted:
        ++trusted;
        break;
    case SignatureStatus::Untrusted:
        ++untrusted;
        break;
    case SignatureStatus::Unsigned:
        ++unsignedCount;
        break;
    default:
        ++unverified;
        break;
    }
    if (item.enabled && isSuspicious(state))
        ++suggested;
}

QString statusLine(int visible, int total, const StartupItem &selected, const Counts &counts)
{
    QString text =
        visible == total ? tr("共 %1 个启动项").arg(total) : tr("匹配 %1 / %2 个启动项").arg(visible).arg(total);
    if (!selected.name.isEmpty())
        text += tr(" · 已选 %1 (%2)").arg(untrustedText(selected.name), selected.sourceLabel());
    text += tr(" · AI 建议禁用 %1 项 · 可节省 ≈ %2s").arg(counts.suggested).arg(counts.savingSeconds());
    return text;
}

QString tabRowLabel(const Counts &counts)
{
    return tr("启用 %1 · 禁用 %2 · 建议禁用 %3 · 预计节省 ≈ %4s")
        .arg(counts.enabled)
        .arg(counts.disabled)
        .arg(counts.suggested)
        .arg(counts.savingSeconds());
}

QString detailReport(const ReportEntry &entry)
{
    const StartupItem &item = entry.item;
    const QStringList lines{
        tr("KelvoRanth 启动项详情"),
        tr("名称: %1").arg(visibleMarks(item.name)),
        tr("来源: %1").arg(item.sourceLabel()),
        tr("注册表路径: %1").arg(locationText(item)),
        tr("状态: %1").arg(item.enabled ? tr("启用") : tr("禁用")),
        tr("签名状态: %1").arg(signatureLabel(entry.state)),
        tr("签名者: %1").arg(orPlaceholder(entry.signer, "(未缓存)")),
        tr("启动影响: %1").arg(costLabel(item, entry.row, entry.state)),
        tr("AI 建议: %1").arg(advice(item, entry.state)),
        tr("启动命令: %1").arg(orPlaceholder(commandText(item), "(未提供)")),
        tr("可执行路径: %1").arg(orPlaceholder(item.exePath, "(未解析)")),
    };
    return lines.join(QLatin1Char('\n'));
}

QString snapshotReport(const QList<ReportEntry> &visible, int total, const QString &search, bool suspiciousOnly,
                       const QString &time)
{
    Counts counts;
    QStringList entries;
    for (const ReportEntry &entry : visible) {
        const StartupItem &item = entry.item;
        counts.add(item, entry.state);
        entries.append(QStringLiteral("- [%1] %2 | %3 | %4 | %5 | %6")
                           .arg(item.enabled ? tr("启用") : tr("禁用"), orPlaceholder(item.name, "(未命名)"),
                                item.sourceLabel(), signatureLabel(entry.state),
                                costLabel(item, entry.row, entry.state), advice(item, entry.state)));
        entries.append(tr("  签名者: %1").arg(orPlaceholder(entry.signer, "(未缓存)")));
        entries.append(tr("  命令: %1").arg(orPlaceholder(commandText(item), "(未提供)")));
    }
    const QString trimmed = search.trimmed();
    const QStringList parts{
        tr("KelvoRanth 启动项管理快照"),
        tr("生成时间: %1").arg(time),
        tr("搜索条件: %1").arg(trimmed.isEmpty() ? tr("(无)") : visibleMarks(trimmed)),
        tr("可疑筛选: %1").arg(suspiciousOnly ? tr("仅看可疑") : tr("全部")),
        tr("可见/总数: %1 / %2").arg(visible.size()).arg(total),
        tr("状态统计: 启用 %1 · 禁用 %2").arg(counts.enabled).arg(counts.disabled),
        tr("签名统计: 可信 %1 · 不可信 %2 · 未签名 %3 · 未验证 %4")
            .arg(counts.trusted)
            .arg(counts.untrusted)
            .arg(counts.unsignedCount)
            .arg(counts.unverified),
        tr("AI 建议: 建议禁用 %1 项 · 预计节省 ≈ %2s").arg(counts.suggested).arg(counts.savingSeconds()),
        tr("可见启动项:"),
        entries.join(QLatin1Char('\n')),
    };
    return parts.join(QLatin1Char('\n'));
}

QString resolveExeForIcon(const QString &text)
{
    QString path = text.trimmed();
    if (path.isEmpty())
        return QString();
    if (path.startsWith(QLatin1Char('"'))) {
        const qsizetype close = path.indexOf(QLatin1Char('"'), 1);
        path = close > 1 ? path.mid(1, close - 1) : path.mid(1);
    }
    path = platform::expandEnvironmentReferences(path);
    if (path.startsWith(QLatin1String("\\??\\")))
        path.remove(0, 4);
    path = QDir::fromNativeSeparators(path.trimmed());
    if (path.isEmpty())
        return QString();
    if (QFileInfo::exists(path))
        return path;
    static const QRegularExpression exeWithArguments(QStringLiteral("^(.+?\\.exe)(?:\\s|$)"),
                                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = exeWithArguments.match(path);
    if (match.hasMatch() && QFileInfo(match.captured(1)).isFile())
        return match.captured(1);
    return QString();
}

} // namespace kelvoranth::startuppage
