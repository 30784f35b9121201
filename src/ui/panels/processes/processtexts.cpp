#include "ui/panels/processes/processtexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "base/untrustedtext.h"
#include "ui/widgets/pathtext.h"

namespace kelvoranth::processpage {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ProcessExplorerPanel", text);
}

QString nameOrUnknown(const QString &name)
{
    return name.isEmpty() ? tr("(未知进程)") : name;
}

// Either separator, as the system reports paths in both forms.
QString normalisedPath(const QString &path)
{
    return QDir::cleanPath(QString(path.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

} // namespace

QString cpuText(double cpuPercent)
{
    if (cpuPercent < 0)
        return QStringLiteral("—");
    return QString::number(cpuPercent, 'f', 1) + QLatin1Char('%');
}

QString signatureText(SignatureStatus state)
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
    // The signer is the certificate's subject, which whoever made the certificate chose.
    const QString signerLine = signer.isEmpty() ? QString() : tr("\n签名者: %1").arg(untrustedText(signer));
    switch (state) {
    case SignatureStatus::NotChecked:
        return tr("未查询 — 点击「验证可见行签名」按钮触发");
    case SignatureStatus::Trusted:
        return tr("有效数字签名 + 证书链可信") + signerLine;
    case SignatureStatus::Untrusted:
        return tr("签名存在但验证失败 — 可能过期 / 吊销 / 不可信 CA") + signerLine;
    case SignatureStatus::Unsigned:
        return tr("文件无数字签名");
    case SignatureStatus::Unknown:
        return tr("无法查询 — 受保护进程 / 路径不可读");
    }
    return QString();
}

QString signatureFilterName(SignatureStatus state)
{
    // The filter names a state as its cell does, but for the two whose cell is a mark.
    if (state == SignatureStatus::NotChecked)
        return tr("未验证");
    if (state == SignatureStatus::Trusted)
        return tr("已签名");
    return signatureText(state);
}

QString totalText(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 MB");
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    if (megabytes < 1024.0)
        return QString::number(megabytes, 'f', megabytes < 100.0 ? 1 : 0) + QStringLiteral(" MB");
    return QString::number(megabytes / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

bool looksRisky(const ProcessSnapshot &process, SignatureStatus state)
{
    if (state == SignatureStatus::Untrusted || state == SignatureStatus::Unsigned)
        return true;
    // Backslashes whatever the host, as the system writes these paths.
    const QString native = QString(process.exePath).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return native.contains(QLatin1String("\\Temp\\"), Qt::CaseInsensitive) ||
           native.contains(QLatin1String("\\AppData\\"), Qt::CaseInsensitive);
}

DetailTexts detailTexts(const ProcessSnapshot &process, SignatureStatus state, const QString &signer)
{
    DetailTexts texts;
    if (process.pid == 0) {
        texts.title = tr("选择进程查看风险详情");
        texts.subtitle = tr("左侧选择进程即可查看 PID、路径、资源占用、签名和 AI 风险提示。");
        texts.path = tr("可执行路径: —");
        texts.metrics = tr("CPU: —\n内存: —\n提交内存: —\n父进程 PID: —");
        texts.clues = tr("处置线索:\n选择进程即可查看签名者、路径来源、资源状态和可执行文件线索。");
        texts.hint = tr("AI 提示: 选择进程即可判断签名、路径、资源占用和父进程是否异常。");
        return texts;
    }
    const QString stateText = signatureText(state);
    texts.title = visibleMarks(process.name);
    texts.subtitle = tr("PID %1 · 父进程 PID %2 · %3").arg(process.pid).arg(process.parentPid).arg(stateText);
    const QString shown = pathtext::shownPath(process.exePath);
    texts.path = process.exePath.isEmpty() ? tr("可执行路径: (受保护进程或无权限读取)") : visibleMarks(shown);
    texts.metrics = tr("CPU: %1\n内存: %2\n提交内存: %3\n父进程 PID: %4")
                        .arg(cpuText(process.cpuPercent), process.memoryDisplay(), process.commitDisplay())
                        .arg(process.parentPid);
    const QString signerLine = tr("签名者: %1").arg(signer.isEmpty() ? stateText : untrustedText(signer));
    const QString source = process.exePath.isEmpty() ? tr("路径来源: 受保护进程或无权限读取")
                                                     : tr("路径来源: %1").arg(untrustedText(shown));
    texts.clues = tr("处置线索:\n%1\n进程名: %2\n%3")
                      .arg(signerLine, process.name.isEmpty() ? QString() : untrustedText(process.name), source);
    texts.risky = looksRisky(process, state);
    texts.hint = texts.risky ? tr("AI 提示: 路径或签名存在风险信号,建议点击 AI 解释并核对来源。")
                             : tr("AI 提示: 当前未见明显风险信号,可结合资源占用和父进程继续判断。");
    return texts;
}

QString detailsReport(const ProcessSnapshot &process, SignatureStatus state, const QString &signer)
{
    const QStringList lines{
        tr("KelvoRanth 进程详情"),
        tr("进程名: %1").arg(nameOrUnknown(process.name)),
        tr("PID: %1").arg(process.pid),
        tr("父进程 PID: %1").arg(process.parentPid),
        tr("CPU: %1").arg(cpuText(process.cpuPercent)),
        tr("内存: %1").arg(process.memoryDisplay()),
        tr("提交内存: %1").arg(process.commitDisplay()),
        tr("签名状态: %1").arg(signatureText(state)),
        tr("签名者: %1").arg(signer.isEmpty() ? tr("(未缓存)") : signer),
        tr("可执行路径: %1").arg(process.exePath.isEmpty() ? tr("(无权访问)") : process.exePath),
    };
    return lines.join(QLatin1Char('\n'));
}

QString snapshotReport(const QList<SnapshotRow> &rows, int totalRows, const QString &search, const QString &filterName,
                       const QString &generatedAt)
{
    int counts[5] = {0, 0, 0, 0, 0};
    qint64 workingSet = 0;
    qint64 commit = 0;
    QStringList entries;
    for (const SnapshotRow &row : rows) {
        const int state = static_cast<int>(row.state);
        if (state >= 0 && state < 5)
            ++counts[state];
        // Sizes past the signed range (never seen in practice) add nothing rather than wrap.
        const auto add = [](qint64 &sum, quint64 value) {
            const qint64 signedValue = static_cast<qint64>(value);
            if (signedValue > 0)
                sum += signedValue;
        };
        add(workingSet, row.process.workingSetBytes);
        add(commit, row.process.privateBytes);
        const ProcessSnapshot &p = row.process;
        entries << tr("- PID %1 | PPID %2 | %3 | CPU %4 | 内存 %5 | 提交 %6 | %7")
                       .arg(p.pid)
                       .arg(p.parentPid)
                       .arg(nameOrUnknown(p.name), cpuText(p.cpuPercent), p.memoryDisplay(), p.commitDisplay(),
                            signatureText(row.state));
        entries << tr("  签名者: %1").arg(row.signer.isEmpty() ? tr("(未缓存)") : row.signer);
        entries << tr("  路径: %1").arg(p.exePath.isEmpty() ? tr("(无权访问)") : p.exePath);
    }
    const QString trimmedSearch = search.trimmed();
    const QStringList parts{
        tr("KelvoRanth 进程管理快照"),
        tr("生成时间: %1").arg(generatedAt),
        tr("搜索条件: %1").arg(trimmedSearch.isEmpty() ? tr("(无)") : trimmedSearch),
        tr("签名筛选: %1").arg(filterName),
        tr("可见/总数: %1 / %2").arg(rows.size()).arg(totalRows),
        tr("资源合计: 工作集 %1 · 提交 %2").arg(totalText(workingSet), totalText(commit)),
        tr("签名统计: 已签名 %1 · 签名无效 %2 · 未签名 %3 · 未验证 %4 · 未知 %5")
            .arg(counts[1])
            .arg(counts[2])
            .arg(counts[3])
            .arg(counts[0])
            .arg(counts[4]),
        tr("可见进程:"),
        entries.join(QLatin1Char('\n')),
    };
    return parts.join(QLatin1Char('\n'));
}

QString statusText(int visible, int total, const ProcessSnapshot &selected)
{
    QString text = visible == total ? tr("共 %1 个进程").arg(total) : tr("匹配 %1 / %2 个进程").arg(visible).arg(total);
    if (selected.pid != 0)
        text += tr(" · 已选 %1 (PID %2, %3)")
                    .arg(untrustedText(selected.name), QString::number(selected.pid), selected.memoryDisplay());
    return text;
}

CommitLine commitLine(quint64 usedBytes, quint64 totalBytes, double percent)
{
    CommitLine line;
    if (totalBytes == 0) {
        line.text = tr("已提交内存 —");
        line.tone = CommitLine::Tone::Muted;
        return line;
    }
    const double gib = 1073741824.0;
    line.tone = percent >= 90   ? CommitLine::Tone::Danger
                : percent >= 75 ? CommitLine::Tone::Warning
                                : CommitLine::Tone::Normal;
    line.text = tr("已提交内存  %1  (%2%)")
                    .arg(QStringLiteral("%1 / %2 GB")
                             .arg(QString::number(static_cast<double>(usedBytes) / gib, 'f', 1),
                                  QString::number(static_cast<double>(totalBytes) / gib, 'f', 1)),
                         QString::number(percent, 'f', 0));
    return line;
}

consent::Request killRequest(const ProcessSnapshot &process)
{
    consent::Request request;
    request.action = QStringLiteral("kill_process");
    request.title = tr("结束进程");
    request.summary = tr("即将强制结束进程「%1」(PID %2),此操作不可撤销。")
                          .arg(untrustedText(process.name), QString::number(process.pid));
    request.detail =
        tr("可执行路径: %1").arg(process.exePath.isEmpty() ? tr("(未知)") : untrustedText(process.exePath));
    if (process.workingSetBytes > 0)
        request.detail += tr("\n内存占用: %1").arg(process.memoryDisplay());
    request.detail += tr("\n父进程 PID: %1").arg(process.parentPid);
    return request;
}

consent::Request restartShellRequest(const ProcessSnapshot &process, const QString &shellPath)
{
    consent::Request request;
    request.action = QStringLiteral("restart_explorer");
    request.title = tr("重启 Windows 资源管理器");
    request.summary = tr("即将结束并重新启动 Windows 外壳 explorer.exe (PID %1)。\n任务栏、托盘图标和桌面会短暂消失, "
                         "随后自动恢复。")
                          .arg(process.pid);
    request.detail = tr("可执行路径: %1").arg(QDir::toNativeSeparators(shellPath));
    return request;
}

bool isSystemShell(const QString &exePath, const QString &shellImage)
{
    if (exePath.trimmed().isEmpty() || shellImage.trimmed().isEmpty())
        return false;
    return normalisedPath(exePath).compare(normalisedPath(shellImage), Qt::CaseInsensitive) == 0;
}

QUrl searchUrl(const QString &name)
{
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
    return QUrl(QStringLiteral("https://www.bing.com/search?q=") + encoded, QUrl::TolerantMode);
}

QString killRefusal(quint32 pid, quint32 ownPid)
{
    if (pid != 0 && pid == ownPid)
        return tr("不能结束 KelvoRanth 自身进程");
    if (pid == 0 || pid == 4)
        return tr("不能结束系统关键进程");
    return QString();
}

} // namespace kelvoranth::processpage
