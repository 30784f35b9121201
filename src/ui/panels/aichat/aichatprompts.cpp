/*
 * Builds the questions the chat page sends to the model, as pairs of a short display text and a
 * full Chinese prompt, plus the text of the system inspection. A typical builder returns an empty
 * pair when its record lacks the identifying field, runs paths and command lines through a
 * Redactor, and puts the fields into a translated template with fill. The Redactor wraps
 * redactSecrets and remembers whether anything was masked, so displayWith can add a note to the
 * display text. For the inspection, inspectionSnapshot extends a context text with counts and disk
 * lines, and inspectionPrompt wraps the result in instructions. Nothing is kept between calls
 * except the compiled patterns in redactSecrets.
 */
#include "ui/panels/aichat/aichatprompts.h"

#include "ui/panels/alerts/alerttexts.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace kelvoranth::aichat {

namespace {

// These are free functions, so the translation context is named by hand. The string must stay the
// same as the context the translations are filed under, or lookups fall back to the Chinese source
// text.
QString tr(const char *text)
{
    return QCoreApplication::translate("AiChatPanel", text);
}

// Binary units: 2^30 here and 2^20 below, although the texts label the results "GB" and "MB".
constexpr double kGiB = 1073741824.0;
constexpr double kMiB = 1048576.0;

// QString::number ignores the user's locale, so the decimal point is a dot on every system. With 0
// decimals the point is left out as well.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Returns the bare number, for example 1610612736 bytes gives "1.5". The unit is added by the
// caller or stands in the template.
QString gb(quint64 bytes)
{
    return fixed(double(bytes) / kGiB, 1);
}

// Only an empty value is replaced; one made of spaces is kept. The fallback is a source string
// that is translated here, so callers pass it untranslated.
QString orText(const QString &value, const char *fallback)
{
    return value.isEmpty() ? tr(fallback) : value;
}

// Fills %1, %2, … of a template in one pass, so text put in for one placeholder is never
// read as another ("%1" inside a command line stays as typed), with any number of fields.
QString fill(const QString &pattern, const QStringList &fields)
{
    QString out;
    out.reserve(pattern.size() + 256);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" counts as a placeholder only with a digit right after it. In "%1%" the second "%"
        // is therefore copied as a plain percent sign, and so is one at the very end of the
        // pattern.
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            int number = 0;
            // Takes further digits only while the number still names an existing field. With 9
            // fields "%10" reads as field 1 followed by a literal "0"; with 10 fields it reads as
            // field 10.
            while (j < pattern.size() && pattern.at(j).isDigit() &&
                   number * 10 + pattern.at(j).digitValue() <= fields.size()) {
                number = number * 10 + pattern.at(j).digitValue();
                ++j;
            }
            // Number 0, or a first digit above the field count, is no match: the "%" is copied and
            // the digits follow as ordinary characters. A template that asks for more fields than
            // it gets thus shows the placeholder instead of failing.
            if (number >= 1 && number <= fields.size()) {
                out += fields.at(number - 1);
                // Stops on the last digit, because the loop's ++i then moves to the first
                // character after the placeholder.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The dash for NotChecked is quoted and explained to the model in the template of startupPrompt,
// so the two must change together. A value outside the listed states gives an empty string.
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

// Gives the model the full place an item starts from, next to the shorter origin label. A category
// that is not listed gives an empty string.
QString startupLocation(const StartupItem &item)
{
    switch (item.category) {
    case StartupCategory::RunKey:
        switch (item.source) {
        case StartupSource::LocalMachine:
            return QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
        case StartupSource::LocalMachine32:
            // The machine's Run key as 32-bit programs see it, not the user's.
            return QStringLiteral("HKLM\\Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run");
        case StartupSource::CurrentUser:
            // Leaves only the inner switch and reaches the HKCU return below. A source value
            // without a case of its own ends there too.
            break;
        }
        return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    case StartupCategory::Service:
        return tr("Windows 服务 (自动启动)");
    case StartupCategory::ScheduledTask:
        return tr("任务计划程序 (登录/开机触发)");
    case StartupCategory::ShellExtension:
        return tr("Shell 扩展 (已批准)");
    }
    return QString();
}

// The display text, with a word when secrets were left out of the prompt.
QString displayWith(const QString &display, bool redacted)
{
    return redacted ? display + tr(" (已隐去敏感参数)") : display;
}

// One instance serves one prompt. The flag `any` only goes from false to true, so a later field
// without secrets cannot hide that an earlier one was masked. Builders finish the prompt in its
// own statement before they read `any`; if the prompt were built inside the returned pair, the
// display text, which comes first, would be made before any field was checked.
struct Redactor {
    bool any = false;
    QString operator()(const QString &text)
    {
        bool changed = false;
        const QString out = redactSecrets(text, &changed);
        any = any || changed;
        return out;
    }
};

} // namespace

// Runs three patterns one after the other, each on the output of the one before. In each pattern
// group 1 is the key or option, which stays readable, and group 2 is the value, which is replaced.
// For example "app --token abc123" becomes "app --token ***", and "token=abc&x=1" becomes
// "token=***&x=1", because an unquoted value in a pair ends at "&". A quoted value is replaced
// together with its quotes. The patterns are static, so they are compiled once.
QString redactSecrets(const QString &text, bool *redacted)
{
    // name=value and name: value pairs (URLs, connection strings, environment-like settings).
    static const QRegularExpression pairRe(
        QStringLiteral("((?:password|passwd|pwd|passphrase|token|access[_-]?token|secret|client[_-]?secret|"
                       "api[_-]?key|access[_-]?key)\\s*[=:]\\s*)(\"[^\"]*\"|'[^']*'|[^\\s&;,\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Command-line options followed by their value.
    static const QRegularExpression optionRe(
        QStringLiteral("((?:^|\\s)(?:--?|/)(?:password|passwd|pwd|passphrase|token|access-token|secret|client-secret|"
                       "api-key|apikey|api_key)(?:\\s+|=|:))(\"[^\"]*\"|'[^']*'|[^\\s\"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    // The scheme word belongs to the kept group, so "Authorization: Bearer abc" becomes
    // "Authorization: Bearer ***" and the model still sees which kind of login was used.
    static const QRegularExpression authRe(
        QStringLiteral("(authorization\\s*:\\s*(?:bearer\\s+|basic\\s+|token\\s+)?)(\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    bool changed = false;
    for (const QRegularExpression *re : {&authRe, &optionRe, &pairRe}) {
        QString next;
        qsizetype pos = 0;
        QRegularExpressionMatchIterator it = re->globalMatch(out);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // A value masked by an earlier pattern can match again: "--password=x" is handled by
            // optionRe and then found by pairRe. Skipping it leaves `pos` alone, so the text is
            // copied with the next part. Input that already held "***" does not count as a change.
            if (match.captured(2) == QLatin1String("***"))
                continue;
            next += QStringView(out).mid(pos, match.capturedStart(2) - pos);
            next += QLatin1String("***");
            pos = match.capturedEnd(2);
            changed = true;
        }
        // The offsets in `pos` refer to `out`, so `out` may be replaced only after its last match
        // has been handled.
        next += QStringView(out).mid(pos);
        out = next;
    }
    // Written on every call that passes a pointer, also with false, so an old value in the
    // caller's variable does not survive.
    if (redacted)
        *redacted = changed;
    return out;
}

// The order of the list is the numbering of the placeholders. Used and total memory form a single
// field with its unit, such as "8.0 / 16.0 GB" for %2, so the percentage after it is %3.
QString systemContext(const SystemMetrics &m)
{
    return fill(tr("- CPU: %1%\n- 物理内存: %2 (%3%)\n- 提交内存: %4 (%5%)\n- 磁盘 IO: 读 %6 / 写 %7\n- 网络: 下载 %8 "
                   "/ 上传 %9"),
                {fixed(m.cpuPercent, 1),
                 gb(m.memUsedBytes) + QStringLiteral(" / ") + gb(m.memTotalBytes) + QStringLiteral(" GB"),
                 fixed(m.memoryPercent, 0),
                 gb(m.commitUsedBytes) + QStringLiteral(" / ") + gb(m.commitTotalBytes) + QStringLiteral(" GB"),
                 fixed(m.commitPercent, 0), SystemMetrics::rateDisplay(m.diskReadKBps),
                 SystemMetrics::rateDisplay(m.diskWriteKBps), SystemMetrics::rateDisplay(m.netRecvKBps),
                 SystemMetrics::rateDisplay(m.netSendKBps)});
}

PromptPair processPrompt(const ProcessSnapshot &p)
{
    if (p.pid == 0)
        return {};
    Redactor redact;
    QString memory = QStringLiteral("—");
    // A working set of 0 is shown as a dash, so the model is not told that the process uses "0.0
    // MB".
    if (p.workingSetBytes >= 1) {
        const double mib = double(p.workingSetBytes) / kMiB;
        // One decimal below 100 MB, none from there on: 52428800 bytes gives "50.0 MB" and
        // 157286400 bytes gives "150 MB".
        memory = fixed(mib, mib < 100.0 ? 1 : 0) + QStringLiteral(" MB");
    }
    const QString prompt =
        fill(tr("请简要解释以下 Windows 进程是什么:\n- 进程名: %1\n- PID: %2\n- 路径: %3\n- 内存占用: %4\n\n请回答:\n"
                "1. 这是什么程序? 干什么用的?\n2. 是否安全 (系统进程 / 常见软件 / 可疑)?\n"
                "3. 普通用户能否结束它? 结束后会发生什么?\n200 字以内, 中文回答。"),
             {p.name, QString::number(p.pid), redact(orText(p.exePath, "(无权访问)")), memory});
    return {displayWith(fill(tr("请 AI 解释这个进程: %1 (PID %2)"), {p.name, QString::number(p.pid)}), redact.any),
            prompt};
}

// Has no guard and no Redactor, since it needs no identifying field and inserts nothing but
// numbers. Physical memory arrives as one field with its unit, while the commit values fill %3 and
// %4 and take "GB" from the template. The display text names the commit percentage because the
// prompt treats commit near its limit as the real shortage.
PromptPair memoryPrompt(const SystemMetrics &m)
{
    const QString prompt =
        fill(tr("请以「系统医生」身份诊断这台 Windows 电脑的内存状况, 说人话, 不要鼓励「清理内存」。\n当前指标:\n"
                "- 物理内存占用: %1% (%2)\n- 提交内存(commit charge, 承诺值): %3 / %4 GB (占上限 %5%)\n\n请回答:\n"
                "1. 现在内存到底紧不紧? 区分三种: ① 提交内存逼近上限(真紧张, 新分配会失败) ② "
                "物理占用高但提交充裕(多为正常缓存, "
                "不用管) ③ 都不高(健康)。\n2. 若不紧张, 直接说「不用清理」, "
                "并解释「内存占用高」常是好事(系统拿空闲内存做缓存)。\n"
                "3. 若真紧张, 给真实可操作建议(关掉吃内存的程序 / 扩大页面文件 / 加内存条), 并明确「第三方内存清理 / "
                "加速球」无效甚至有害, "
                "不要推荐。\n200 字以内, 中文回答。"),
             {fixed(m.memoryPercent, 0),
              gb(m.memUsedBytes) + QStringLiteral(" / ") + gb(m.memTotalBytes) + QStringLiteral(" GB"),
              gb(m.commitUsedBytes), gb(m.commitTotalBytes), fixed(m.commitPercent, 0)});
    return {fill(tr("请 AI 诊断当前内存状况 (提交 %1%)"), {fixed(m.commitPercent, 0)}), prompt};
}

PromptPair startupPrompt(const StartupItem &item, SignatureStatus signature)
{
    if (item.name.isEmpty())
        return {};
    Redactor redact;
    // sourceLabel is asked only for the four categories that startupLocation can also describe;
    // for another value both texts stay empty. A new category has to be added in both places.
    const bool known = item.category == StartupCategory::RunKey || item.category == StartupCategory::Service ||
                       item.category == StartupCategory::ScheduledTask ||
                       item.category == StartupCategory::ShellExtension;
    const QString origin = known ? item.sourceLabel() : QString();
    const QString prompt =
        fill(tr("请简要判断以下 Windows 启动项是否值得保留:\n- 名称: %1\n- 来源: %2 (%3)\n- 命令: %4\n- 可执行: %5\n"
                "- 数字签名: %6  (\"—\"表示本次未验签)\n\n请回答:\n1. 这是什么软件? 干什么用的?\n2. 是否需要开机自启?\n"
                "3. 禁用后会有什么影响?\n4. 结合数字签名判断是否可疑(未签名/签名无效的自启项更值得警惕), "
                "并给出「保留 / 可禁用 / 建议禁用」的明确结论。\n150 字以内, 中文回答。"),
             {item.name, origin, startupLocation(item), redact(item.command), redact(orText(item.exePath, "(无)")),
              signatureLabel(signature)});
    return {displayWith(fill(tr("请 AI 判断这个启动项: %1 (%2)"), {item.name, origin}), redact.any), prompt};
}

// Uses no Redactor: the fields are endpoints, a state label, a process name and a PID, with no
// path or command line among them.
PromptPair connectionPrompt(const NetConnection &c)
{
    if (c.pid == 0)
        return {};
    const QString remote = c.remoteEndpoint();
    const QString state = tcpStateLabel(c.state);
    const QString prompt =
        fill(tr("请简要判断以下网络连接是否安全:\n- 本地端点: %1\n- 远端端点: %2\n- 状态: %3\n- 进程: %4 (PID "
                "%5)\n\n请回答:\n"
                "1. 远端 IP / 端口可能是什么服务 (常见 CDN / 云服务商 / 已知协议)?\n2. 这个进程访问该端点是否合理?\n"
                "3. 是否有恶意/挖矿/C2 服务器迹象?\n150 字以内, 中文回答。"),
             {c.localEndpoint(), remote, state, orText(c.processName, "(未知)"), QString::number(c.pid)});
    // The prompt carries both name and PID, but the display text has room for one, so the PID
    // stands in when the name is empty.
    const QString who = c.processName.isEmpty() ? QString::number(c.pid) : c.processName;
    return {fill(tr("请 AI 判断这个连接: %1 ↔ %2  (%3)"), {who, remote, state}), prompt};
}

PromptPair softwarePrompt(const UninstallEntry &e)
{
    if (e.displayName.isEmpty())
        return {};
    Redactor redact;
    // Kept in a variable so that the prompt and the display text show the same size. The install
    // path is the one field here that is checked for secrets.
    const QString size = e.sizeDisplay();
    const QString prompt = fill(tr("请简要判断以下 Windows 软件是否值得保留:\n- 名称: %1\n- 版本: %2\n- 发布者: %3\n- "
                                   "大小: %4\n- 安装路径: %5\n\n"
                                   "请回答:\n1. 这是什么软件? 主要用途?\n2. 是否常用? 有什么免费/系统自带的替代品?\n"
                                   "3. 是否捆绑/广告软件? 卸载是否安全?\n150 字以内, 中文回答。"),
                                {e.displayName, orText(e.displayVersion, "(无)"), orText(e.publisher, "(无)"), size,
                                 redact(orText(e.installLocation, "(未记录)"))});
    return {displayWith(fill(tr("请 AI 判断这个软件: %1 (%2)"), {e.displayName, size}), redact.any), prompt};
}

PromptPair largeFilePrompt(const LargeFileItem &f)
{
    if (f.path.isEmpty())
        return {};
    Redactor redact;
    // Only "/" is looked for: "C:/a/b.iso" gives "b.iso", while a path without any "/" is used
    // whole as the file name.
    const qsizetype slash = f.path.lastIndexOf(QLatin1Char('/'));
    const QString fileName = slash < 0 ? f.path : f.path.mid(slash + 1);
    const QString size = f.sizeDisplay();
    const QString prompt = fill(
        tr("请判断以下大文件是否可以安全删除:\n- 文件名: %1\n- 完整路径: %2\n- 大小: %3\n- 修改时间: %4\n\n请回答:\n"
           "1. 这通常是什么类型的文件 (按扩展名/路径推断)?\n2. 是系统/应用必需的, 还是缓存/临时/下载/旧备份?\n"
           "3. 直接删除是否安全? 有更好的清理方式吗?\n150 字以内, 中文回答。"),
        {fileName, redact(f.path), size, f.lastModified.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
    return {displayWith(fill(tr("请 AI 判断这个大文件: %1 (%2)"), {fileName, size}), redact.any), prompt};
}

PromptPair junkPrompt(const JunkItem &j)
{
    if (j.id.isEmpty())
        return {};
    Redactor redact;
    QStringList paths;
    // The limit of 5 is also stated in the template, so both must change together. The file count
    // sent beside it is the record's own fileCount, not the number of paths listed.
    for (int i = 0; i < j.paths.size() && i < 5; ++i)
        paths << redact(j.paths.at(i));
    const QString size = j.sizeDisplay();
    const QString prompt =
        fill(tr("请判断以下这类磁盘垃圾是否可以安全清理:\n- 分类: %1\n- 说明: %2\n- 可释放空间: %3\n- 文件数: %4\n"
                "- 当前规则判定: %5\n- 代表性路径 (最多 5 条):\n  %6\n\n请回答:\n"
                "1. 这类文件通常是什么? 由什么程序/系统机制产生?\n2. 清理 (移到回收站) 是否安全? 有无副作用 "
                "(如更新需重下、启动变慢)?\n"
                "3. 是否有不该一起删的例外? 清理前要注意什么?\n150 字以内, 中文回答。"),
             {j.name, j.description, size, QString::number(j.fileCount),
              j.safety == JunkSafety::Safe ? tr("安全删") : tr("谨慎删"),
              paths.isEmpty() ? tr("(无)") : paths.join(QStringLiteral("\n  "))});
    return {displayWith(fill(tr("请 AI 判断这类垃圾: %1 (%2)"), {j.name, size}), redact.any), prompt};
}

PromptPair threatPrompt(const VirusThreatItem &t)
{
    // One of the two is enough to ask about. The display text relies on this: it shows the file
    // when the name is empty, and that file is then known to be set.
    if (t.name.isEmpty() && t.file.isEmpty())
        return {};
    Redactor redact;
    const QString prompt =
        fill(tr("请解读以下 Windows Defender 检出的威胁:\n- 威胁名: %1\n- 严重度: %2\n- Defender 处置: %3\n- 涉及文件: "
                "%4\n\n"
                "请回答:\n1. 这个威胁通常是什么? 危害是什么?\n2. Defender 的处置是否已足够, 我还需要做什么?\n"
                "3. 误报的可能性有多大? 如何进一步确认?\n150 字以内, 中文回答。"),
             {orText(t.name, "(未知)"), orText(t.severity, "(未知)"), orText(t.action, "(未知)"),
              redact(orText(t.file, "(未知)"))});
    return {displayWith(fill(tr("请 AI 解读这个威胁: %1"), {t.name.isEmpty() ? t.file : t.name}), redact.any), prompt};
}

PromptPair alertPrompt(const AlertEvent &a)
{
    if (a.summary.isEmpty())
        return {};
    Redactor redact;
    // Used for the type line of the prompt and again in the brackets of the display text. The time
    // is sent without a date.
    const QString severity = alertpage::severityLabel(a.severity);
    const QString prompt = fill(
        tr("请判断以下 Windows 系统异常事件:\n- 时间: %1\n- 类型: %2\n- 来源: %3\n- 事件: %4\n- 详情: %5\n\n请回答:\n"
           "1. 这通常代表什么操作 / 哪类程序的行为?\n2. 是正常 (软件更新/用户编辑) 还是可疑 (恶意软件/未授权变更)?\n"
           "3. 我应该如何应对? 需要立即处理吗?\n150 字以内, 中文回答。"),
        {a.time.toString(QStringLiteral("HH:mm:ss")), severity, alertpage::sourceLabel(static_cast<int>(a.source)),
         redact(a.summary), redact(a.detail)});
    return {displayWith(fill(tr("请 AI 解释这个事件: [%1] %2"), {severity, a.summary}), redact.any), prompt};
}

// Only the service name is required. An empty description or binary path gets a placeholder word,
// while an empty display name is sent as it is.
PromptPair servicePrompt(const ServiceItem &s)
{
    if (s.name.isEmpty())
        return {};
    Redactor redact;
    const QString prompt = fill(
        tr("请简要解释以下 Windows 服务:\n- 服务名: %1\n- 显示名: %2\n- 描述: %3\n- 当前状态: %4\n- 启动类型: %5\n"
           "- 二进制路径: %6\n\n请回答:\n1. 这个服务的主要作用是什么?\n2. 它是必需的吗?禁用 / 停止后会有什么影响?\n"
           "3. 是否怀疑是恶意 / 不必要的服务?\n4. 建议保持「运行 / 停止」「自动 / 手动 / 禁用」?\n150 字以内, "
           "中文回答。"),
        {s.name, s.displayName, orText(s.description, "(无)"), serviceStateLabel(s.state),
         serviceStartTypeLabel(s.startType), redact(orText(s.binaryPath, "(无)"))});
    return {displayWith(fill(tr("请 AI 解释这个服务: %1 (%2)"), {s.displayName, s.name}), redact.any), prompt};
}

// Each new line brings its own leading "\n", so the context should not end with a line break. The
// order matters for the startup counts: the parts about untrusted and unverified items begin with
// a comma or a bracket and continue the line before them.
QString inspectionSnapshot(const QString &context, const InspectionExtras &x)
{
    QString text = context;
    text += fill(tr("\n- 注册表启动项: 共 %1 项, 启用 %2 项"),
                 {QString::number(x.startupTotal), QString::number(x.startupEnabled)});
    if (x.startupUntrusted > 0)
        text += fill(tr(", 其中未签名/签名不可信 %1 项"), {QString::number(x.startupUntrusted)});
    if (x.startupUnverified > 0)
        text += fill(tr(" (%1 项本次未验签)"), {QString::number(x.startupUnverified)});
    // Zero tasks, and below zero shell extensions, add no line at all, unlike the startup line,
    // which is written even when its counts are 0.
    if (x.tasksTotal > 0)
        text += fill(tr("\n- 登录/开机计划任务: 共 %1 项, 启用 %2 项"),
                     {QString::number(x.tasksTotal), QString::number(x.tasksEnabled)});
    if (x.shellExtensions > 0)
        text += fill(tr("\n- 已批准的 Shell 扩展: %1 项"), {QString::number(x.shellExtensions)});
    // When the services could not be listed their counts mean nothing. Saying so keeps the model
    // from reading zeros as a machine without services.
    if (x.servicesEnumerated)
        text += fill(tr("\n- 系统服务: 共 %1 个, 运行中 %2, 自动启动 %3, 已禁用 %4"),
                     {QString::number(x.servicesTotal), QString::number(x.servicesRunning),
                      QString::number(x.servicesAutoStart), QString::number(x.servicesDisabled)});
    else
        text += tr("\n- 系统服务: 本次未能枚举(可能需要管理员权限)");
    for (const InspectionExtras::Disk &disk : x.disks) {
        qint64 used = 0;
        // Guards the division for a drive that reports no size, which then shows 0%. Otherwise the
        // share is rounded half up: with 1000 total and 255 free, 74.5 becomes 75. The
        // multiplication by 100 is done in double, so large byte counts cannot overflow qint64.
        if (disk.bytesTotal > 0)
            used = qint64(std::floor(double(disk.bytesTotal - disk.bytesFree) * 100.0 / double(disk.bytesTotal) + 0.5));
        text += fill(tr("\n- 磁盘 %1 已用 %2% · 剩余 %3 / %4 GB"),
                     {disk.rootPath, QString::number(used), fixed(double(disk.bytesFree) / kGiB, 1),
                      fixed(double(disk.bytesTotal) / kGiB, 1)});
    }
    return text;
}

// The snapshot is full of percent signs, which is harmless here because fill does not scan
// inserted text again. The section list in the template follows the groups of facts in the
// snapshot, so a new kind of fact needs a section there too.
QString inspectionPrompt(const QString &snapshot)
{
    return fill(
        tr("你是「系统医生」。基于下面这台 Windows 电脑的真实快照做一次整体巡检, "
           "出一份结构化报告。\n\n系统快照:\n%1\n\n"
           "严格要求:\n1. 按维度分节: CPU / 内存 / 磁盘(空间+IO) / 网络 / 启动项(自启/计划任务/Shell扩展) / 服务。"
           "每节标一个状态档 (🟢良好 / 🟡注意 / 🔴需处理), "
           "并**用快照里的具体数字说明为什么是这个档**。\n"
           "2. 只对 🟡/🔴 的项给出具体、可操作的建议(要做什么、为什么); 🟢 "
           "的一句话带过。\n"
           "3. **绝对禁止**给「健康分 / 评分 / 满分」这类安慰剂结论, 也不要「一键清理 / 加速」式话术。\n"
           "4. 内存占用高不等于有问题(可能是正常缓存); 启动项未验签只是「值得核实」而非「一定是恶意」——如实措辞。\n"
           "5. 结尾给一份「建议优先处理」清单(1~3 条; 若无需处理项, 直接说「暂无需要处理的项」)。\n"
           "用 markdown, 中文, 简洁不啰嗦。"),
        {snapshot});
}

} // namespace kelvoranth::aichat
