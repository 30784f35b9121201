#include "services/largefilescanner.h"

#include <QDir>

#include <algorithm>
#include <vector>

#include "inventory/metatypes.h"
#include "services/filescanwalker.h"

namespace kelvoranth {

namespace {
constexpr int kDefaultTopN = 500;
// The kept list may run this far past N before it is cut back.
constexpr int kTrimSlack = 200;
constexpr int kProgressEvery = 200;

bool largerFirst(const LargeFileItem &a, const LargeFileItem &b)
{
    return a.size > b.size;
}
} // namespace

LargeFileScanner::LargeFileScanner(const QString &root, qint64 minSize, int topN, QObject *parent)
    : QObject(parent), root(root), minSize(minSize), topN(topN < 1 ? kDefaultTopN : topN)
{
    registerRecordType<LargeFileItem>();
    registerRecordType<QList<LargeFileItem>>();
}

void LargeFileScanner::cancel()
{
    cancelRequested = true;
}

void LargeFileScanner::process()
{
    // An empty path would name the working folder to QDir; it is no folder the user chose.
    if (root.isEmpty() || !QDir(root).exists()) {
        emit failed(tr("路径不存在: %1").arg(root));
        return;
    }

    QList<LargeFileItem> kept;
    kept.reserve(topN + kTrimSlack);
    int seen = 0;

    FileScanWalker::Options options;
    options.timesFrom = minSize;
    FileScanWalker walker(root, options);
    std::vector<FileScanEntry> batch;
    while (walker.next(batch)) {
        for (FileScanEntry &entry : batch) {
            if (cancelRequested) {
                walker.stop();
                emit cancelled();
                return;
            }
            ++seen;
            if (entry.size >= minSize) {
                entry.path.replace(QLatin1Char('\\'), QLatin1Char('/'));
                kept.append(LargeFileItem{std::move(entry.path), entry.size, std::move(entry.modified)});
                if (kept.size() >= topN + kTrimSlack) {
                    // A selection, not a sort: only membership of the top N matters here.
                    std::nth_element(kept.begin(), kept.begin() + topN, kept.end(), largerFirst);
                    kept.resize(topN);
                }
            }
            if (seen % kProgressEvery == 0)
                emit progress(seen, static_cast<int>(kept.size()));
        }
    }

    std::sort(kept.begin(), kept.end(), largerFirst);
    if (kept.size() > topN)
        kept.resize(topN);
    emit finished(kept, seen);
}

} // namespace kelvoranth
