#include "platform/recyclebin.h"

#include <QDir>

namespace kelvoranth::platform {

OpResult moveToRecycleBin(const QStringList &paths)
{
    if (paths.isEmpty())
        return {true, QStringLiteral("无文件需要删除")};
    QStringList native;
    native.reserve(paths.size());
    for (const QString &path : paths)
        native.append(QDir::toNativeSeparators(path));
    return recycleResult(recycleItems(native));
}

OpResult recycleResult(const RecycleOutcome &outcome)
{
    if (outcome.incomplete)
        return {false, QStringLiteral("操作被中止 — 部分文件可能未被删除")};
    if (outcome.code != 0)
        return {false, QStringLiteral("移动到回收站失败 (SHFileOperationW rc=%1)").arg(outcome.code)};
    return {true, QStringLiteral("已移动 %1 项到回收站").arg(outcome.moved)};
}

} // namespace kelvoranth::platform
