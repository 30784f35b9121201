/*
 * Turns scanner results into the page's wording, colours and sort ranks, keeping no state. Outside
 * text passes through shown() for plain labels, or through escaped(), which builds on it, for the
 * rich text card. The severity functions match fixed words exactly and fall back to a neutral
 * value.
 */
#include "ui/panels/virusscan/virusscantexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextDocument>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"
#include "ui/widgets/plaintext.h"

namespace kelvoranth::virusscanpage {

namespace {

// Looks texts up in the panel class's context, so these free functions share its translations.
QString tr(const char *text)
{
    return QCoreApplication::translate("VirusScanPanel", text);
}

// Outside text into the card's rich text: marks shown, isolated, then escaped.
QString escaped(const QString &text)
{
    return shown(text).toHtmlEscaped();
}

} // namespace

QString shown(const QString &text)
{
    // Empty text skips untrustedText, so callers and labels still see it as empty.
    return text.isEmpty() ? text : untrustedText(text);
}

QString plainToolTip(const QString &text)
{
    // The qualified name is needed: unqualified, the call would find this function and recurse
    // without end.
    return kelvoranth::plainToolTip(shown(text));
}

QString statusCardText(const DefenderStatus &status)
{
    if (!status.available)
        return tr("系统 Windows Defender 未激活或不可用 (可能已被第三方杀毒软件接管)");
    const QString realtimeText = status.realtime ? tr("实时保护 开") : tr("实时保护 关");
    const char *realtimeColour = status.realtime ? theme::success() : theme::warning();
    QString signature = status.sigver;
    if (!status.sigdate.isEmpty())
        signature = QStringLiteral("%1 (%2)").arg(status.sigver, status.sigdate);
    const QString unknown = tr("未知");
    const QString engine = status.engine.isEmpty() ? unknown : escaped(status.engine);
    // An empty version with a date still names the date.
    const QString signatureShown = signature.isEmpty() ? unknown : escaped(signature);
    const QString realtime =
        QStringLiteral("<span style='color:%1;'>%2</span>").arg(QLatin1String(realtimeColour), realtimeText);
    // All three values go in with one arg() call, so a "%3" inside a version string is not taken
    // for a place marker. Only realtime holds markup, built from fixed words and theme colours.
    return tr("Windows Defender · 引擎 %1 · 病毒库 %2 · %3").arg(engine, signatureShown, realtime);
}

QString statusFailedCardText(const QString &error)
{
    return tr("Windows Defender 不可用: %1").arg(escaped(error));
}

QString cardStyleSheet(const char *background, const char *border, const char *text)
{
    return QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 8px; padding: 8px 12px; "
                          "font-size: 12px; color: %3; }")
        .arg(QLatin1String(background), QLatin1String(border), QLatin1String(text));
}

QString targetOfKind(VirusScanner::Kind kind)
{
    switch (kind) {
    case VirusScanner::Quick:
        return tr("快速扫描");
    case VirusScanner::Full:
        return tr("全盘扫描");
    case VirusScanner::Custom:
    case VirusScanner::Status:
        break;
    }
    return QString();
}

QString scanningLine(VirusScanner::Kind kind)
{
    // targetOfKind is empty for a custom scan, so that kind gets its own word here.
    const QString what = kind == VirusScanner::Custom ? tr("扫描") : targetOfKind(kind);
    return tr("%1 中… (Defender 正在检查,大范围扫描可能较久)").arg(what);
}

QString heartbeatLine(int seconds)
{
    return tr("扫描中… 已用 %1 秒 (Defender 全系统扫描,无法逐文件显示,请稍候)").arg(seconds);
}

QString fileProgressLine(int done, int total, const QString &text)
{
    if (total <= 0)
        return text;
    // The name is inserted last: put in earlier, a file called "a%3.exe" would have its own "%3"
    // replaced by a later arg(). For step 3 of 10, a full path ending in a.exe gives "3/10" and
    // "a.exe".
    return tr("扫描中 %1/%2 · 当前: %3").arg(done).arg(total).arg(shown(QFileInfo(text).fileName()));
}

QString finishedLine(int threats, const QString &target, bool isPath)
{
    if (threats > 0)
        return tr("扫描完成 · Defender 检出 %1 个威胁,已按其策略处置").arg(threats);
    return tr("扫描完成 · 未发现威胁 (%1)").arg(isPath ? shown(target) : target);
}

QString finishedDetail(int threats)
{
    return threats > 0 ? tr("Defender 检出 %1 个威胁").arg(threats) : tr("未发现威胁");
}

QString failedLine(const QString &error)
{
    // Not HTML-escaped, unlike statusFailedCardText: this goes to a plain label, where entities
    // would be visible.
    return tr("扫描失败: %1").arg(shown(error));
}

QString missingTargetLine(const QString &path)
{
    return tr("目标不存在: %1").arg(shown(path));
}

QString severityCell(const QString &severity)
{
    return severity.isEmpty() ? QStringLiteral("—") : visibleMarks(severity);
}

QString actionCell(const QString &action)
{
    return action.isEmpty() ? QStringLiteral("—") : visibleMarks(action);
}

// The words are compared untranslated, so the match does not depend on the interface language. The
// top two share the danger colour; an empty or unknown word gets the primary text colour.
const char *severityColour(const QString &severity)
{
    if (severity == QStringLiteral("严重") || severity == QStringLiteral("高"))
        return theme::danger();
    if (severity == QStringLiteral("中"))
        return theme::warning();
    if (severity == QStringLiteral("低"))
        return theme::textSecondary();
    return theme::textPrimary();
}

// Tells apart the two words that share a colour, 严重 (4) and 高 (3). An unknown or empty word ranks
// 0, below 低 (1), and so comes last in descending order.
int severityRank(const QString &severity)
{
    if (severity == QStringLiteral("严重"))
        return 4;
    if (severity == QStringLiteral("高"))
        return 3;
    if (severity == QStringLiteral("中"))
        return 2;
    if (severity == QStringLiteral("低"))
        return 1;
    return 0;
}

} // namespace kelvoranth::virusscanpage
