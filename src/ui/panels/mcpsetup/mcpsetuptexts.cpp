/*
 * Turns installer results, probe results and status codes into the words, colours and button
 * states of the MCP setup page. The functions share no state, so they can be called in any order.
 * Failure messages, paths and command lines pass through shownText before they enter a message,
 * while client names are inserted as given. Bulk summaries turn to the warning colour as soon as
 * one target has failed.
 */
#include "ui/panels/mcpsetup/mcpsetuptexts.h"

#include <QCoreApplication>
#include <QTextDocument>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth::mcpsetuppage {

namespace {

// Free functions have no QObject tr(), so the context is named by hand. It must stay the one the
// translations are filed under, or the lookup falls back to the source text.
QString tr(const char *text)
{
    return QCoreApplication::translate("McpServerPanel", text);
}

// A bulk summary names the first failure only; the rest are counted.
QString failureSuffix(int failed, const QString &firstFailure)
{
    // The text begins with a space, so a caller puts its placeholder straight after the count: one
    // failure with the message x gives "失败 1 (x)", and no failure gives "失败 0" with nothing after
    // it.
    return failed > 0 ? tr(" (%1)").arg(shownText(firstFailure)) : QString();
}

} // namespace

// The last two values enable installing and removing. A status outside 1 to 3 is treated as not
// integrated: installing is offered, removing is not.
RowLook rowLook(int status)
{
    switch (status) {
    case 1:
        return {tr("● 已接入"), theme::success(), tr("重新接入"), true, true};
    case 2:
        return {tr("▲ 指向旧程序, 请重新接入"), theme::warning(), tr("重新接入"), true, true};
    case 3:
        // Nothing is written into a file whose last check could not read or parse it.
        return {tr("⚠ 配置文件异常"), theme::danger(), tr("一键接入"), false, false};
    default:
        return {tr("○ 未接入"), theme::textMuted(), tr("一键接入"), true, false};
    }
}

StatusMessage installMessage(const mcpsetup::InstallResult &result, const QString &clientName)
{
    if (!result.ok)
        return {tr("接入失败: %1").arg(shownText(result.message)), theme::danger()};
    const QString how = result.backupPath.isEmpty() ? tr("新建配置文件") : tr("原配置已备份");
    // The two-argument form of arg() fills both places in one pass, so a client name that happens
    // to contain %2 is not filled in again.
    return {tr("已接入 %1 · %2 · 重启客户端生效").arg(clientName, how), theme::success()};
}

StatusMessage removeMessage(const mcpsetup::InstallResult &result, const QString &clientName)
{
    if (!result.ok)
        return {tr("移除失败: %1").arg(shownText(result.message)), theme::danger()};
    // A removal that succeeds without having replaced anything is no failure: it falls through to
    // the neutral message below.
    if (result.replaced)
        return {tr("已从 %1 取消接入").arg(clientName), theme::success()};
    return {tr("%1 中本就没有 KelvoRanth entry").arg(clientName), theme::textSecondary()};
}

StatusMessage installAllSummary(int installed, int skipped, int failed, const QString &firstFailure)
{
    return {tr("批量接入完成 · 成功 %1 · 跳过 %2 · 失败 %3%4 · 重启客户端生效")
                .arg(QString::number(installed), QString::number(skipped), QString::number(failed),
                     failureSuffix(failed, firstFailure)),
            failed > 0 ? theme::warning() : theme::success()};
}

StatusMessage removeAllSummary(int removed, int failed, const QString &firstFailure)
{
    if (removed + failed == 0)
        return {tr("没有已接入的目标需要取消"), theme::textSecondary()};
    return {tr("批量取消完成 · 成功 %1 · 失败 %2%3")
                .arg(QString::number(removed), QString::number(failed), failureSuffix(failed, firstFailure)),
            failed > 0 ? theme::warning() : theme::success()};
}

StatusMessage probeStartedMessage()
{
    return {tr("正在 spawn MCP 子进程握手…"), theme::textSecondary()};
}

StatusMessage probeMessage(const mcpsetup::McpProbeResult &result)
{
    if (!result.ok)
        return {tr("✗ %1").arg(shownText(result.error)), theme::danger()};
    return {tr("✓ 链路正常 — %1 个工具, 协议 %2, 耗时 %3ms")
                .arg(QString::number(result.toolCount), shownText(result.protocolVersion),
                     QString::number(result.elapsedMs)),
            theme::success()};
}

StatusMessage snippetCopiedMessage(mcpsetup::ClientFormat format)
{
    // A format other than CodexToml is reported as JSON, so a new format that is neither needs its
    // own case here, in formatTag and in snippetButtonText.
    return {format == mcpsetup::ClientFormat::CodexToml ? tr("TOML 配置片段已复制到剪贴板")
                                                        : tr("JSON 配置片段已复制到剪贴板"),
            theme::success()};
}

StatusMessage cliCopiedMessage(const QString &commandLine)
{
    return {tr("CLI 命令已复制: %1").arg(shownText(commandLine)), theme::success()};
}

StatusMessage pathCopiedMessage(const QString &path)
{
    return {tr("已复制程序路径: %1").arg(shownText(path)), theme::success()};
}

QString formatTag(mcpsetup::ClientFormat format)
{
    return format == mcpsetup::ClientFormat::CodexToml ? QStringLiteral("TOML") : QStringLiteral("JSON");
}

QString snippetButtonText(mcpsetup::ClientFormat format)
{
    return format == mcpsetup::ClientFormat::CodexToml ? tr("复制 TOML 片段") : tr("复制 JSON 片段");
}

QString instancesTag(int targets)
{
    return tr("共 %1 个实例").arg(targets);
}

BuildBadge buildBadge(bool devBuild)
{
    if (devBuild)
        return {tr("● 开发构建"), theme::warning(),
                tr("本地编译版, entry name = \"kelvoranth-dev\" (与生产版隔离, 可同时挂)。")};
    return {tr("● 生产构建"), theme::success(), tr("正式版, entry name = \"kelvoranth\"。")};
}

QStringList readOnlyToolNames()
{
    return {QStringLiteral("list_processes"),
            QStringLiteral("list_network_connections"),
            QStringLiteral("get_system_metrics"),
            QStringLiteral("verify_signatures"),
            QStringLiteral("scan_junk"),
            QStringLiteral("find_large_files"),
            QStringLiteral("list_services"),
            QStringLiteral("list_startup_items"),
            QStringLiteral("list_uninstall_entries"),
            QStringLiteral("get_process_tree"),
            QStringLiteral("get_process_command_line"),
            QStringLiteral("find_process_by_port")};
}

QStringList writeToolNames()
{
    return {QStringLiteral("kill_process"),
            QStringLiteral("kill_by_port"),
            QStringLiteral("unlock_file"),
            QStringLiteral("clean_junk"),
            QStringLiteral("set_startup_item_enabled"),
            QStringLiteral("start_service"),
            QStringLiteral("stop_service"),
            QStringLiteral("set_service_start_type")};
}

QString readOnlyHeading()
{
    return tr("只读 (随时可调)");
}

QString writeHeading()
{
    return tr("写操作 (调用时在主程序弹窗授权)");
}

QString toolsLine(const QString &heading, const char *headingColour, const QStringList &names)
{
    // Only the heading is escaped. The colour and the names enter the markup as they are, so
    // callers must pass fixed text without characters such as < or &.
    return QStringLiteral("<b style='color:%1;'>%2</b> · %3")
        .arg(QLatin1String(headingColour), heading.toHtmlEscaped(), names.join(QStringLiteral(" · ")));
}

QString shownText(const QString &text)
{
    // The split keeps line feeds out of visibleMarks, so they survive as line breaks: "a\nb" is
    // handled as a and b and then joined again.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = visibleMarks(line);
    return lines.join(QLatin1Char('\n'));
}

QString literalToolTip(const QString &text)
{
    // The marks come first and the frame second; the other way round, the marking would also run
    // over the tool tip's own markup.
    return plainToolTip(shownText(text));
}

} // namespace kelvoranth::mcpsetuppage
