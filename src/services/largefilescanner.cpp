#include "services/largefilescanner.h"

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <vector>

#include "base/metatypes.h"
#include "services/filescanwalker.h"

namespace kelvoranth {

namespace {
constexpr int kDefaultTopN = 500;
// The kept list may run this far past N before it is cut back.
constexpr int kTrimSlack = 200;
constexpr int kProgressEvery = 200;

// A kept file as the walk gave it: most are cut again before the end, so the full path
// is built, and the time made local, only for the files reported.
struct Kept {
    QString folder; // shared with the other files of the folder
    QString name;
    qint64 size;
    qint64 modifiedMsecs;
    bool onlineOnly;
};

bool largerFirst(const Kept &a, const Kept &b)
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

    std::vector<Kept> kept;
    kept.reserve(static_cast<size_t>(topN) + kTrimSlack);
    int seen = 0;

    FileScanWalker walker(root, FileScanWalker::Options());
    FileScanBatch batch;
    while (walker.next(batch)) {
        for (FileScanFile &file : batch.files) {
            if (cancelRequested) {
                walker.stop();
                emit cancelled();
                return;
            }
            ++seen;
            if (file.size >= minSize) {
                kept.push_back(
                    Kept{batch.folder, std::move(file.name), file.size, file.modifiedMsecs, file.dataElsewhere});
                if (kept.size() >= static_cast<size_t>(topN) + kTrimSlack) {
                    // A selection, not a sort: only membership of the top N matters here.
                    std::nth_element(kept.begin(), kept.begin() + topN, kept.end(), largerFirst);
                    kept.resize(static_cast<size_t>(topN));
                }
            }
            if (seen % kProgressEvery == 0)
                emit progress(seen, static_cast<int>(kept.size()));
        }
    }

    std::sort(kept.begin(), kept.end(), largerFirst);
    if (kept.size() > static_cast<size_t>(topN))
        kept.resize(static_cast<size_t>(topN));
    QList<LargeFileItem> topItems;
    topItems.reserve(static_cast<qsizetype>(kept.size()));
    for (const Kept &file : kept) {
        QString path = file.folder + file.name;
        // Only Windows separators are turned; on other systems '\\' is part of a name.
        path = QDir::fromNativeSeparators(path);
        topItems.append(LargeFileItem{std::move(path), file.size, QDateTime::fromMSecsSinceEpoch(file.modifiedMsecs),
                                      file.onlineOnly});
    }
    emit finished(topItems, seen);
}

} // namespace kelvoranth

#include "moc_largefilescanner.cpp"
