#include "ui/panels/filecleanup/filecleanuptexts.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include "base/untrustedtext.h"
#include "ui/theme/theme.h"

namespace kelvoranth::filecleanup {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LargeFilePanel", text);
}

QString trDup(const char *text)
{
    return QCoreApplication::translate("DuplicateFilePanel", text);
}

QString secondsText(const QDateTime &time)
{
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : tr("未知");
}

} // namespace

int adviceLevelFor(const LargeFileItem &item)
{
    const QString p = item.path.toLower();
    const QString name = fileNameOf(item.path).toLower();
    const QString suffix = QFileInfo(item.path).suffix().toLower();
    if (p.contains(QLatin1String("/windows/installer")) || p.contains(QLatin1String("/windows/system32")))
        return NotRecommended;
    if (name == QLatin1String("pagefile.sys") || name == QLatin1String("hiberfil.sys") ||
        name == QLatin1String("swapfile.sys"))
        return NotRecommended;
    for (const char *folder : {"/downloads/", "/temp/", "/tmp/", "/cache/", "/mediacache", "/node_modules/"})
        if (p.contains(QLatin1String(folder)))
            return Removable;
    for (const char *removable : {"iso", "dmg", "msi", "zip", "7z", "rar", "log", "tmp"})
        if (suffix == QLatin1String(removable))
            return Removable;
    return Caution;
}

QString adviceLabel(int level)
{
    if (level == Removable)
        return tr("安全删");
    if (level == NotRecommended)
        return tr("不建议");
    return tr("谨慎删");
}

QString adviceToolTip(int level)
{
    if (level == Removable)
        return tr("安全删: 下载、缓存、临时文件或安装包特征明显,仍建议确认不再需要。");
    if (level == NotRecommended)
        return tr("不建议: 位于系统关键目录或属于 pagefile/hiberfil/swapfile 等系统文件。");
    return tr("谨慎删: 未命中明确缓存/临时目录,建议先打开文件位置确认用途。");
}

const char *adviceColour(int level)
{
    if (level == Removable)
        return theme::success();
    if (level == NotRecommended)
        return theme::danger();
    return theme::warning();
}

QString fileNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 MB");
    const double mb = static_cast<double>(bytes) / 1048576.0;
    if (mb < 1024.0)
        return QString::number(mb, 'f', mb < 100.0 ? 1 : 0) + QStringLiteral(" MB");
    return QString::number(mb / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

const char *sizeColour(qint64 bytes)
{
    if (bytes > 5368709119LL)
        return theme::danger();
    if (bytes > 1073741823LL)
        return theme::warning();
    return nullptr;
}

QString modifiedToolTip(const QDateTime &modified, const QDateTime &now)
{
    if (!modified.isValid())
        return tr("修改时间不可用");
    const qint64 days = modified.daysTo(now);
    return QStringLiteral("%1\n%2").arg(modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                        days > 0 ? tr("%1 天前修改").arg(days) : tr("今天修改"));
}

QString largeFileDetails(const LargeFileItem &item)
{
    return QStringList{
        tr("KelvoRanth 大文件详情"),
        tr("文件名: %1").arg(visibleMarks(fileNameOf(item.path))),
        tr("大小: %1").arg(item.sizeDisplay()),
        tr("修改时间: %1").arg(secondsText(item.lastModified)),
        tr("建议: %1").arg(adviceLabel(adviceLevelFor(item))),
        tr("完整路径: %1").arg(visibleMarks(item.path)),
    }
        .join(QLatin1Char('\n'));
}

QString largeFileSnapshot(const SnapshotHead &head, const QList<LargeFileItem> &visible)
{
    qint64 visibleBytes = 0;
    qint64 safeBytes = 0;
    int counts[3] = {0, 0, 0};
    QStringList rows;
    for (const LargeFileItem &item : visible) {
        const QString label = adviceLabel(adviceLevelFor(item));
        visibleBytes += item.size;
        if (label == adviceLabel(Removable)) {
            safeBytes += item.size;
            ++counts[Removable];
        } else if (label == adviceLabel(NotRecommended)) {
            ++counts[NotRecommended];
        } else {
            ++counts[Caution];
        }
        rows.append(tr("- [%1] %2 | %3 | %4 | %5")
                        .arg(label, item.sizeDisplay(), secondsText(item.lastModified),
                             visibleMarks(fileNameOf(item.path)), visibleMarks(item.path)));
    }
    const QString search = head.search.trimmed();
    QStringList lines{
        tr("KelvoRanth 大文件扫描快照"),
        tr("生成时间: %1").arg(head.generatedAt),
        tr("扫描根目录: %1").arg(visibleMarks(head.root)),
        tr("最小大小: %1").arg(head.minimumSize),
        tr("筛选: 搜索=%1, 建议=%2").arg(search.isEmpty() ? tr("无") : search, head.adviceFilter),
        tr("可见结果: %1 / 全部结果: %2").arg(visible.size()).arg(head.totalRows),
        tr("可见合计: %1, 可安全清理: %2").arg(formatBytes(visibleBytes), formatBytes(safeBytes)),
        tr("建议统计: 安全删 %1, 谨慎删 %2, 不建议 %3")
            .arg(counts[Removable])
            .arg(counts[Caution])
            .arg(counts[NotRecommended]),
        QString(),
        tr("可见大文件列表:"),
    };
    lines += rows;
    return lines.join(QLatin1Char('\n'));
}

consent::Request largeFileDeleteRequest(const LargeFileItem &item)
{
    return consent::Request{
        QStringLiteral("delete_file"),
        tr("删除文件"),
        tr("即将把文件「%1」移到回收站,可从回收站恢复。").arg(untrustedText(fileNameOf(item.path))),
        tr("完整路径: %1\n大小: %2\n最后修改: %3")
            .arg(untrustedText(item.path), item.sizeDisplay(),
                 item.lastModified.isValid() ? item.lastModified.toString(Qt::ISODate) : QString()),
        QString(),
    };
}

qint64 reclaimableBytes(const QList<DuplicateFileItem> &items)
{
    QHash<int, int> members;
    QHash<int, qint64> sizes;
    for (const DuplicateFileItem &item : items) {
        ++members[item.groupId];
        sizes[item.groupId] = item.size;
    }
    qint64 total = 0;
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        total += static_cast<qint64>(it.value() - 1) * sizes.value(it.key());
    return total;
}

QString duplicateSummary(const QList<DuplicateFileItem> &items, int totalScanned, int skippedLinks, int onlineOnly)
{
    QSet<int> groups;
    for (const DuplicateFileItem &item : items)
        groups.insert(item.groupId);
    QString summary = !groups.isEmpty() ? trDup("找到 %1 组重复 · 共 %2 个文件 · 删除多余副本可回收 %3")
                                              .arg(groups.size())
                                              .arg(items.size())
                                              .arg(formatBytes(reclaimableBytes(items)))
                                        : trDup("未发现重复文件 · 共扫描 %1 个文件").arg(totalScanned);
    if (skippedLinks > 0)
        summary += trDup(" · 已跳过 %1 个链接 (链接不是副本)").arg(skippedLinks);
    if (onlineOnly > 0)
        summary += trDup(" · 未比较 %1 个仅在线文件 (读取会下载)").arg(onlineOnly);
    return summary;
}

QStringList loneCopies(const QList<DuplicateFileItem> &items, const QSet<int> &groups)
{
    QHash<int, int> members;
    for (const DuplicateFileItem &item : items)
        ++members[item.groupId];
    QStringList lone;
    for (const DuplicateFileItem &item : items) {
        if (groups.contains(item.groupId) && members.value(item.groupId) == 1)
            lone.append(item.path);
    }
    return lone;
}

QString duplicateToolTip(const DuplicateFileItem &item)
{
    return trDup("%1\n大小: %2  ·  修改: %3\nSHA-256: %4…")
        .arg(untrustedText(item.path), item.sizeDisplay(), item.lastModified.toString(Qt::ISODate), item.hash.left(16));
}

consent::Request duplicateDeleteRequest(const QStringList &paths, qint64 total, const QList<DuplicateFileItem> &rows)
{
    constexpr int kListed = 8;
    QStringList listed;
    for (const QString &path : paths.mid(0, kListed))
        listed.append(untrustedText(path));
    if (paths.size() > kListed)
        listed.append(trDup("… 及其余 %1 个").arg(paths.size() - kListed));

    // Groups in the order of their numbers, each with its first file (the name the line shows)
    // and whether all of its copies are going.
    const QSet<QString> going(paths.cbegin(), paths.cend());
    QMap<int, QPair<QString, bool>> groups;
    for (const DuplicateFileItem &row : rows) {
        auto found = groups.find(row.groupId);
        if (found == groups.end())
            found = groups.insert(row.groupId, {row.path, true});
        found->second = found->second && going.contains(row.path);
    }
    QStringList whole;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (it->second)
            whole.append(
                trDup("组 %1 (%2): 将删除这一组的全部副本").arg(it.key()).arg(untrustedText(fileNameOf(it->first))));

    QString detail = trDup("合计大小: %1").arg(formatBytes(total));
    if (!whole.isEmpty())
        detail += QStringLiteral("\n\n") + whole.join(QLatin1Char('\n'));
    detail += QStringLiteral("\n\n") + listed.join(QLatin1Char('\n'));
    return consent::Request{
        QStringLiteral("delete_duplicate"),
        trDup("删除重复文件"),
        trDup("即将把选中的 %1 个文件移到回收站, 可从回收站恢复。").arg(paths.size()),
        detail,
        QString(),
    };
}

} // namespace kelvoranth::filecleanup
