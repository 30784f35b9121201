/*
 * Turns the figures of one sample and a process listing into the texts, colours and table rows
 * that a page can show as they are. The functions keep no state: what they return depends on their
 * arguments, the loaded translations and the theme's colours. Small helpers format numbers and
 * rates, the card, status and commit texts build on them, and the report reuses the same helpers
 * so that its figures read like the page's. The process ranking picks its sort order from the
 * listing itself and hands that choice back with the rows and the hint.
 */
#include "ui/panels/monitor/monitortexts.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"

namespace kelvoranth::monitorpage {

namespace {

// These are free functions without a class's own tr(), so the context is named by hand. A
// translation has to be filed under exactly this context; otherwise the source text is returned.
QString tr(const char *text)
{
    return QCoreApplication::translate("MonitorPanel", text);
}

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString rate(double kbPerSecond)
{
    return SystemMetrics::rateDisplay(kbPerSecond);
}

} // namespace

// Divides as floating point, so 8589934592 of 17179869184 bytes gives "8.0 / 16.0 GB".
QString gbText(quint64 usedBytes, quint64 totalBytes)
{
    constexpr double kGiB = 1073741824.0;
    return QString::asprintf("%.1f / %.1f GB", static_cast<double>(usedBytes) / kGiB,
                             static_cast<double>(totalBytes) / kGiB);
}

QString cpuCard(const SystemMetrics &m)
{
    return fixed(m.cpuPercent, 1) + QLatin1Char('%');
}

QString memoryCard(const SystemMetrics &m)
{
    return gbText(m.memUsedBytes, m.memTotalBytes);
}

// One figure for both directions: 100 KB/s read and 50 KB/s written are shown as the rate of 150.
QString diskCard(const SystemMetrics &m)
{
    return rate(m.diskReadKBps + m.diskWriteKBps);
}

QString networkCard(const SystemMetrics &m)
{
    return QStringLiteral("↓ %1  ↑ %2").arg(rate(m.netRecvKBps), rate(m.netSendKBps));
}

// All seven values go into a single arg() call, which fills the places in one pass; a percent sign
// inside a value is never taken for a place.
QString statusLine(const SystemMetrics &m)
{
    return tr("CPU %1%  ·  内存 %2 (%3%)  ·  磁盘 R %4 W %5  ·  网络 ↓ %6 ↑ %7")
        .arg(fixed(m.cpuPercent, 1), gbText(m.memUsedBytes, m.memTotalBytes), fixed(m.memoryPercent, 0),
             rate(m.diskReadKBps), rate(m.diskWriteKBps), rate(m.netRecvKBps), rate(m.netSendKBps));
}

// The unrounded percentage picks the band: 89.6 is printed as 90% but still gets the warning
// colour and text, since the danger band starts at 90.0 itself. Below 75 the suffix stays empty,
// and %3 vanishes from the line.
CommitLine commitLine(const SystemMetrics &m)
{
    const double p = m.commitPercent;
    CommitLine line;
    QString suffix;
    if (p >= 90.0) {
        line.colour = theme::danger();
        suffix = tr("  —  接近上限, 新内存分配可能失败");
    } else if (p >= 75.0) {
        line.colour = theme::warning();
        suffix = tr("  —  偏高, 留意大型程序");
    } else {
        line.colour = theme::textSecondary();
    }
    line.text =
        tr("提交内存(承诺)  %1  (%2%)%3").arg(gbText(m.commitUsedBytes, m.commitTotalBytes), fixed(p, 0), suffix);
    return line;
}

// A separate string from the waiting text in topProcesses, so a change of wording here does not
// reach that one.
QString initialHint()
{
    return tr(
        "<b>资源排行待刷新</b><br><span style='font-size:12px;'>采样完成后会列出 CPU 或内存占用最高的进程。</span>");
}

TopList topProcesses(QList<ProcessSnapshot> processes, const QString &error)
{
    TopList list;
    // With nothing to rank, the list goes back without rows and with cpuOrder still false. The
    // hint is rich text, so the error is escaped before it is put between the tags; unescaped, a
    // "<" in it would be read as markup.
    if (processes.isEmpty()) {
        list.hint = error.isEmpty()
                        ? tr("<b>资源排行待刷新</b><br><span style='font-size:12px;'>采样完成后会列出当前 CPU "
                             "或内存占用最高的进程。</span>")
                        : tr("<b>进程读取失败</b><br><span style='font-size:12px;'>%1</span>")
                              .arg(visibleMarks(error).toHtmlEscaped());
        return list;
    }
    // A negative cpuPercent means there is no figure yet. A single process at 0 or above is enough
    // for CPU order, and 0 counts as a figure.
    const bool cpuOrder =
        std::any_of(processes.cbegin(), processes.cend(), [](const ProcessSnapshot &p) { return p.cpuPercent >= 0; });
    // Never more than the list holds, because the sort below forms an iterator this far into it.
    const int shown = static_cast<int>(std::min<qsizetype>(kTopProcessRows, processes.size()));
    const auto greater = [cpuOrder](const ProcessSnapshot &a, const ProcessSnapshot &b) {
        return cpuOrder ? a.cpuPercent > b.cpuPercent : a.workingSetBytes > b.workingSetBytes;
    };
    // Only the first `shown` places are put in order, which is all the loop reads. The list is
    // this function's own copy, so the caller's order is untouched. In CPU order 3.2, -1 and 0
    // become 3.2, 0, -1: processes without a figure come last. Equal values have no fixed order.
    std::partial_sort(processes.begin(), processes.begin() + shown, processes.end(), greater);
    for (int i = 0; i < shown; ++i) {
        const ProcessSnapshot &p = processes.at(i);
        QString name = p.name;
        // Falls back to the file name of the path. Backslashes are turned round first because
        // QFileInfo splits on them only on Windows: "C:\Tools\a.exe" gives "a.exe". The
        // replacement works on a copy of the path.
        if (name.isEmpty())
            name = QFileInfo(QString(p.exePath).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
        if (name.isEmpty())
            name = tr("(未知进程)");
        list.rows.append({visibleMarks(name), QString::number(p.pid),
                          p.cpuPercent < 0 ? QStringLiteral("—") : fixed(p.cpuPercent, 1) + QLatin1Char('%'),
                          p.memoryDisplay()});
    }
    list.cpuOrder = cpuOrder;
    list.hint = topHint(cpuOrder, shown);
    return list;
}

// The count appears only in the CPU text; under memory order `shown` has no effect.
QString topHint(bool cpuOrder, int shown)
{
    return cpuOrder ? tr("按 CPU 实时占用排序，显示前 %1 个进程。").arg(shown)
                    : tr("CPU 采样建立中，暂按内存占用排序。");
}

// The age of the sample is measured from `now`, passed in rather than read from the clock: 2500 ms
// apart prints 2.5 seconds. `paused` changes only the state line, not the figures.
QString snapshotReport(const SystemMetrics &m, const QDateTime &sampleTime, const QDateTime &now, bool paused,
                       const QList<QStringList> &rows)
{
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QStringList lines{
        QStringLiteral("KelvoRanth 实时监控快照"),
        tr("导出时间: %1").arg(now.toString(format)),
        tr("采样状态: %1").arg(paused ? tr("已暂停, 数据停留在最后一次采样") : tr("实时采集中")),
        tr("最新采样: %1 (%2 秒前)")
            .arg(sampleTime.toString(format), fixed(static_cast<double>(sampleTime.msecsTo(now)) / 1000.0, 1)),
        tr("CPU: %1%").arg(fixed(m.cpuPercent, 1)),
        tr("物理内存: %1 (%2%)").arg(gbText(m.memUsedBytes, m.memTotalBytes), fixed(m.memoryPercent, 0)),
        tr("提交内存: %1 (%2%)").arg(gbText(m.commitUsedBytes, m.commitTotalBytes), fixed(m.commitPercent, 0)),
        tr("磁盘 IO: 读 %1 / 写 %2 / 忙率 %3%")
            .arg(rate(m.diskReadKBps), rate(m.diskWriteKBps), fixed(m.diskBusyPercent, 1)),
        tr("网络: 下载 %1 / 上传 %2").arg(rate(m.netRecvKBps), rate(m.netSendKBps)),
        QString(),
        tr("资源占用 Top 进程:"),
    };
    if (rows.isEmpty())
        lines << tr("- 资源排行待刷新, 采样完成后会列出 CPU 或内存占用最高的进程");
    // value() with a default lets a row have fewer than four cells. The single arg() call keeps a
    // process name containing "%2" as it is instead of filling it with the PID.
    for (const QStringList &row : rows)
        lines << tr("- %1  PID %2  CPU %3  内存 %4")
                     .arg(row.value(0, QStringLiteral("-")), row.value(1, QStringLiteral("-")),
                          row.value(2, QStringLiteral("-")), row.value(3, QStringLiteral("-")));
    return lines.join(QLatin1Char('\n'));
}

} // namespace kelvoranth::monitorpage
