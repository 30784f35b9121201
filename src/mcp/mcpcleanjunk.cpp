// clean_junk: measures the chosen junk categories afresh, leaves out those whose program is
// running, and moves the rest to the recycle bin only after the desktop user allowed it.
#include <QDir>
#include <QJsonArray>
#include <QSet>

#include "inventory/junkcategory.h"
#include "inventory/junkitem.h"
#include "inventory/junkscanner.h"
#include "mcp/mcptoolhandlers.h"
#include "mcp/mcptoolvalues.h"
#include "mcp/requireconsent.h"
#include "platform/recycleguard.h"

namespace kelvoranth::mcptools {

QJsonObject toolCleanJunk(const Args &arguments, const Progress &)
{
    const QJsonArray ids = arguments.value(QLatin1String("category_ids")).toArray();
    if (ids.isEmpty())
        fail(QStringLiteral("参数 category_ids 不能为空 — 先用 scan_junk 拿 category_id"));
    QSet<QString> wanted;
    for (const QJsonValue &id : ids) {
        const QString text = id.toString().trimmed();
        if (!text.isEmpty())
            wanted.insert(text);
    }

    QStringList paths;
    QList<platform::PinnedRoot> roots;
    int totalFiles = 0;
    qint64 totalBytes = 0;
    int categoryCount = 0;
    QStringList detailLines;
    QJsonArray categories;
    QJsonArray skipped;
    const QList<JunkCategory> catalogue = knownJunkCategories();
    for (const JunkCategory &category : catalogue) {
        if (!wanted.contains(category.id))
            continue;
        const QStringList running = JunkScanner::runningGuardProcesses(category.guardProcesses);
        if (!running.isEmpty()) {
            skipped.append(QJsonObject{
                {QStringLiteral("category_id"), category.id},
                {QStringLiteral("reason"),
                 QStringLiteral("进程运行中, 请先关闭: %1").arg(running.join(QStringLiteral(", ")))},
            });
            continue;
        }
        const JunkItem item = JunkScanner::scanCategory(category);
        if (item.fileCount == 0 || item.paths.isEmpty())
            continue;
        paths += item.paths;
        roots += item.roots;
        totalFiles += item.fileCount;
        totalBytes += item.totalBytes;
        ++categoryCount;
        detailLines.append(
            QStringLiteral("  - %1 (%2, %3 项)").arg(item.name, item.sizeDisplay(), QString::number(item.fileCount)));
        // The folders too: the user allows moving what lies in them, not a category's name.
        for (const platform::PinnedRoot &root : item.roots)
            detailLines.append(QStringLiteral("    位置: %1").arg(QDir::toNativeSeparators(root.path)));
        categories.append(QJsonObject{
            {QStringLiteral("category_id"), item.id},
            {QStringLiteral("category_name"), item.name},
            {QStringLiteral("size_bytes"), item.totalBytes},
            {QStringLiteral("file_count"), item.fileCount},
        });
    }

    if (paths.isEmpty())
        return QJsonObject{
            {QStringLiteral("cleaned"), false},
            {QStringLiteral("skipped"), skipped},
            {QStringLiteral("note"),
             skipped.isEmpty()
                 ? QStringLiteral(
                       "匹配的分类当前无可清理内容 (可能已清理过, 或 category_id 无效 — 用 scan_junk 确认有效 id)")
                 : QStringLiteral("所有匹配分类都因进程运行中被跳过, 请先关闭对应程序再试")},
        };

    requireConsent(consent::Request{
        QStringLiteral("clean_junk"),
        QStringLiteral("清理磁盘垃圾"),
        QStringLiteral("AI 请求清理 %1 类垃圾 (共 %2 个文件, 约 %3 MB) 到回收站")
            .arg(QString::number(categoryCount), QString::number(totalFiles), megabytesText(totalBytes)),
        QStringLiteral("将移到回收站 (可从回收站恢复) 的分类:\n") + detailLines.join(QLatin1Char('\n')),
        arguments.value(QLatin1String("reason")).toString(),
    });

    // While the desktop user decides, the folders may change: only what still lies below the
    // folders as they were measured is moved.
    const OpResult moved = platform::recycleChecked(roots, paths).result;
    if (!moved.ok)
        fail(moved.message);
    return QJsonObject{
        {QStringLiteral("cleaned"), true},
        {QStringLiteral("freed_bytes"), totalBytes},
        {QStringLiteral("freed_mb"), megabytes(totalBytes)},
        {QStringLiteral("file_count"), totalFiles},
        {QStringLiteral("categories"), categories},
        {QStringLiteral("skipped"), skipped},
        {QStringLiteral("message"), moved.message},
    };
}

} // namespace kelvoranth::mcptools
