#include "services/duplicatefilescanner.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/metatypes.h"
#include "platform/fileidentity.h"
#include "services/filescanhasher.h"
#include "services/filescanwalker.h"

namespace kelvoranth {

namespace {

constexpr int kProgressEvery = 200;
// How often a wait for a bucket looks at the cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// The paths of one size that at least two files share, and what reading them found.
struct SizeBucket {
    qint64 size = 0;
    QStringList paths; // in the order of the walk
    // What the walk learnt of each path's identity (not known everywhere).
    std::vector<platform::FileIdentity> identities;
    // Filled by the reading threads: `digests` holds the digest of each of `files`,
    // empty for a file that could not be read or whose sample no other file shares.
    QStringList files;
    std::vector<QString> digests;
    // For each of `files`, the first of its names in the bucket (itself for most files):
    // only that one is read, the others take its digest.
    std::vector<int> firstName;
    // Sets of files whose samples agree, each read whole by one job.
    std::vector<std::vector<int>> sets;
    int pendingHashes = 0;
    // The bucket's duplicate groups, items complete but for the group number.
    std::vector<QList<DuplicateFileItem>> groups;
    bool ready = false;
};

// Groups the files of a read bucket by digest (groups in the order their first file was
// found, files in walk order) and builds their items. Several names of one file (hard
// links, or a link and its target) are that file once: removing one name frees nothing,
// so the first name found stays. Where the walk did not learn an identity it is asked
// only here, for files whose content matched another's, because it costs a call per file.
std::vector<QList<DuplicateFileItem>> groupsOf(const SizeBucket &bucket)
{
    QHash<QString, int> groupOfDigest;
    std::vector<std::vector<int>> byDigest; // indexes into the bucket's files
    std::vector<QString> digestOf;
    for (int i = 0; i < bucket.files.size(); ++i) {
        const QString &digest = bucket.digests[static_cast<size_t>(i)];
        if (digest.isEmpty())
            continue;
        auto it = groupOfDigest.constFind(digest);
        if (it == groupOfDigest.constEnd()) {
            it = groupOfDigest.insert(digest, static_cast<int>(byDigest.size()));
            byDigest.emplace_back();
            digestOf.push_back(digest);
        }
        byDigest[static_cast<size_t>(*it)].push_back(i);
    }

    std::vector<QList<DuplicateFileItem>> groups;
    for (size_t g = 0; g < byDigest.size(); ++g) {
        if (byDigest[g].size() < 2)
            continue;
        QStringList paths;
        QSet<platform::FileIdentity> identities;
        for (const int file : byDigest[g]) {
            const QString &path = bucket.files.at(file);
            platform::FileIdentity identity = bucket.identities[static_cast<size_t>(file)];
            if (!identity.valid)
                identity = platform::fileIdentity(path);
            if (identity.valid) {
                if (identities.contains(identity))
                    continue;
                identities.insert(identity);
            }
            paths.append(path);
        }
        if (paths.size() < 2)
            continue;
        QList<DuplicateFileItem> items;
        for (const QString &path : std::as_const(paths)) {
            const QFileInfo info(path);
            DuplicateFileItem item;
            item.path = QDir::fromNativeSeparators(path);
            item.size = info.size();
            item.lastModified = info.fileTime(QFileDevice::FileModificationTime);
            item.hash = digestOf[g];
            items.append(std::move(item));
        }
        groups.push_back(std::move(items));
    }
    return groups;
}

// Reads the candidate buckets on several threads. A bucket's first job hashes small
// files whole or samples large ones; each set of large files whose samples agree becomes
// a job of its own at the front of the queue (one file hashed, the others compared with
// it), so the sets of one bucket spread over the threads and early buckets complete first.
class BucketReader
{
public:
    BucketReader(std::vector<SizeBucket> &buckets, const std::atomic<bool> &cancel, int threads)
        : m_buckets(buckets), m_cancel(cancel)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { run(); });
    }

    ~BucketReader()
    {
        stop();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    BucketReader(const BucketReader &) = delete;
    BucketReader &operator=(const BucketReader &) = delete;

    // Waits until a bucket has been read; false when the scan is cancelled first.
    bool waitFor(size_t index)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_awaited = index;
        while (!m_buckets[index].ready) {
            if (m_cancel)
                return false;
            m_bucketDone.wait_for(lock, kCancelPoll);
        }
        return true;
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_jobsChanged.notify_all();
    }

private:
    // A bucket to examine (set -1), or one set of its files to read whole.
    struct HashJob {
        size_t bucket;
        int set;
    };

    bool shouldStop() const
    {
        return m_stopped.load(std::memory_order_relaxed) || m_cancel.load(std::memory_order_relaxed);
    }

    void run()
    {
        FileScanHasher hasher;
        for (;;) {
            HashJob job{0, -1};
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_jobsChanged.wait(lock, [&] {
                    return shouldStop() || !m_hashJobs.empty() || m_nextBucket < m_buckets.size() || m_examining == 0;
                });
                if (shouldStop())
                    return;
                if (!m_hashJobs.empty()) {
                    job = m_hashJobs.front();
                    m_hashJobs.pop_front();
                } else if (m_nextBucket < m_buckets.size()) {
                    job.bucket = m_nextBucket++;
                    ++m_examining;
                } else {
                    // Nothing queued and no bucket being examined that could queue more.
                    m_jobsChanged.notify_all();
                    return;
                }
            }
            if (job.set < 0) {
                examine(hasher, job.bucket);
                std::lock_guard<std::mutex> lock(m_mutex);
                --m_examining;
            } else {
                hashSet(hasher, job.bucket, job.set);
            }
            m_jobsChanged.notify_all();
        }
    }

    void examine(FileScanHasher &hasher, size_t index)
    {
        SizeBucket &bucket = m_buckets[index];
        const auto stop = [this] { return shouldStop(); };

        QStringList files = bucket.paths;
        std::vector<QString> digests(files.size());
        // Several names of one file are read once: each name points at the first name of
        // its file (itself for most), which stands for it.
        std::vector<int> firstName(files.size());
        QHash<platform::FileIdentity, int> firstOf;
        for (int i = 0; i < files.size(); ++i) {
            firstName[i] = i;
            const platform::FileIdentity &identity = bucket.identities[static_cast<size_t>(i)];
            if (!identity.valid)
                continue;
            const auto known = firstOf.constFind(identity);
            if (known != firstOf.constEnd())
                firstName[i] = *known;
            else
                firstOf.insert(identity, i);
        }
        std::vector<std::vector<int>> sets; // files whose samples agree, to be read whole
        if (files.size() >= 2) {
            if (bucket.size <= FileScanHasher::kWholeReadLimit) {
                for (int i = 0; i < files.size(); ++i) {
                    if (firstName[i] != i)
                        continue;
                    if (hasher.hashFile(files.at(i), stop, &digests[i]) == FileScanHasher::Outcome::Stopped)
                        return;
                }
            } else {
                // Equal size is common; equal first and last blocks much less so. Only
                // files whose samples agree with another's are read whole. Another name
                // of a file agrees with it without being read.
                QHash<QByteArray, std::vector<int>> bySample;
                QByteArray sample;
                for (int i = 0; i < files.size(); ++i) {
                    if (stop())
                        return;
                    if (firstName[i] != i)
                        continue;
                    if (hasher.sampleFile(files.at(i), bucket.size, &sample) == FileScanHasher::Outcome::Done)
                        bySample[sample].push_back(i);
                }
                for (std::vector<int> &same : bySample) {
                    if (same.size() < 2)
                        continue;
                    // Where the walk could not tell which names are one file, it is
                    // asked now, for the few files about to be read whole.
                    std::vector<int> distinct;
                    for (const int i : same) {
                        if (!bucket.identities[static_cast<size_t>(i)].valid) {
                            const platform::FileIdentity identity = platform::fileIdentity(files.at(i));
                            if (identity.valid) {
                                const auto known = firstOf.constFind(identity);
                                if (known != firstOf.constEnd()) {
                                    firstName[i] = *known;
                                    continue;
                                }
                                firstOf.insert(identity, i);
                            }
                        }
                        distinct.push_back(i);
                    }
                    if (distinct.size() >= 2)
                        sets.push_back(std::move(distinct));
                }
            }
        }

        if (sets.empty()) {
            bucket.files = std::move(files);
            bucket.digests = std::move(digests);
            bucket.firstName = std::move(firstName);
            complete(bucket);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        bucket.files = std::move(files);
        bucket.digests = std::move(digests);
        bucket.firstName = std::move(firstName);
        bucket.sets = std::move(sets);
        bucket.pendingHashes = static_cast<int>(bucket.sets.size());
        for (int set = bucket.pendingHashes - 1; set >= 0; --set)
            m_hashJobs.push_front(HashJob{index, set});
    }

    // Builds the groups of a bucket whose reading is done, on this reading thread, and
    // hands the bucket to the scan.
    void complete(SizeBucket &bucket)
    {
        for (size_t i = 0; i < bucket.firstName.size(); ++i) {
            if (bucket.firstName[i] != static_cast<int>(i))
                bucket.digests[i] = bucket.digests[static_cast<size_t>(bucket.firstName[i])];
        }
        auto groups = groupsOf(bucket);
        std::lock_guard<std::mutex> lock(m_mutex);
        bucket.groups = std::move(groups);
        bucket.ready = true;
        // Buckets mostly complete before the scan gets to them; waking it for those
        // would only make it queue for the lock the reading threads need.
        if (&bucket == &m_buckets[m_awaited])
            m_bucketDone.notify_all();
    }

    // Reads a set of files whose samples agree: the first is hashed and the others
    // compared with it; those that differ make the next set, until fewer than two are left.
    void hashSet(FileScanHasher &hasher, size_t index, int set)
    {
        SizeBucket &bucket = m_buckets[index];
        const auto stop = [this] { return shouldStop(); };
        std::vector<int> remaining = bucket.sets[static_cast<size_t>(set)];
        std::vector<std::pair<int, QString>> found;
        std::vector<bool> same;
        while (remaining.size() >= 2) {
            const int reference = remaining.front();
            QStringList others;
            for (size_t i = 1; i < remaining.size(); ++i)
                others.append(bucket.files.at(remaining[i]));
            QString digest;
            const auto outcome = hasher.hashAndCompare(bucket.files.at(reference), others, stop, &digest, &same);
            if (outcome == FileScanHasher::Outcome::Stopped)
                return;
            std::vector<int> rest;
            const bool hashed = outcome == FileScanHasher::Outcome::Done && !digest.isEmpty();
            if (hashed)
                found.emplace_back(reference, digest);
            for (size_t i = 1; i < remaining.size(); ++i) {
                if (hashed && same[i - 1])
                    found.emplace_back(remaining[i], digest);
                else
                    rest.push_back(remaining[i]);
            }
            remaining.swap(rest);
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto &file : found)
                bucket.digests[static_cast<size_t>(file.first)] = std::move(file.second);
            last = --bucket.pendingHashes == 0;
        }
        if (last)
            complete(bucket);
    }

    std::vector<SizeBucket> &m_buckets;
    const std::atomic<bool> &m_cancel;
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_jobsChanged;
    std::condition_variable m_bucketDone;
    std::deque<HashJob> m_hashJobs;
    size_t m_nextBucket = 0;
    size_t m_awaited = 0; // the bucket the scan waits for
    int m_examining = 0;
    std::vector<std::thread> m_threads;
};

} // namespace

DuplicateFileScanner::DuplicateFileScanner(const QString &root, qint64 minSize, int maxItems, QObject *parent)
    : QObject(parent), root(root), minSize(minSize), maxItems(maxItems)
{
    registerRecordType<DuplicateFileItem>();
    registerRecordType<QList<DuplicateFileItem>>();
}

void DuplicateFileScanner::cancel()
{
    cancelRequested = true;
}

void DuplicateFileScanner::process()
{
    const QFileInfo rootInfo(root);
    if (root.isEmpty() || !rootInfo.exists() || !rootInfo.isDir()) {
        emit failed(tr("目录不存在或不可访问: %1").arg(root));
        return;
    }

    // Size pass: only sizes that two or more files share can hold duplicates.
    struct SameSize {
        QStringList paths;
        std::vector<platform::FileIdentity> identities;
    };
    QHash<qint64, SameSize> bySize;
    int seen = 0;
    {
        FileScanWalker::Options options;
        options.absolutePaths = true;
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
                if (entry.size > 0 && entry.size >= minSize) {
                    SameSize &same = bySize[entry.size];
                    same.paths.append(std::move(entry.path));
                    same.identities.push_back(entry.identity);
                }
                if (seen % kProgressEvery == 0)
                    emit progress(seen, 0);
            }
        }
    }

    std::vector<SizeBucket> buckets;
    for (auto it = bySize.begin(); it != bySize.end(); ++it) {
        if (it.value().paths.size() >= 2) {
            SizeBucket bucket;
            bucket.size = it.key();
            bucket.paths = std::move(it.value().paths);
            bucket.identities = std::move(it.value().identities);
            buckets.push_back(std::move(bucket));
        }
    }
    bySize.clear();
    // Largest first: the long reads start early, and when the item cap cuts the result
    // short, what is left out is what would free the least.
    std::sort(buckets.begin(), buckets.end(), [](const SizeBucket &a, const SizeBucket &b) { return a.size > b.size; });

    QList<DuplicateFileItem> items;
    int groupCount = 0;
    int found = 0;
    {
        const int threads = readerThreads > 0 ? readerThreads : FileScanWalker::defaultThreadCount();
        BucketReader reader(buckets, cancelRequested, threads);
        bool capped = false;
        for (size_t index = 0; index < buckets.size() && !capped; ++index) {
            if (cancelRequested || !reader.waitFor(index)) {
                reader.stop();
                emit cancelled();
                return;
            }
            SizeBucket &bucket = buckets[index];
            for (QList<DuplicateFileItem> &group : bucket.groups) {
                ++groupCount;
                for (DuplicateFileItem &item : group) {
                    item.groupId = groupCount;
                    items.append(std::move(item));
                    ++found;
                    if (items.size() >= maxItems) {
                        capped = true;
                        break;
                    }
                }
                if (capped)
                    break;
            }
            bucket.groups.clear();
            if (!capped)
                emit progress(seen, found);
        }
    }

    if (cancelRequested)
        emit cancelled();
    else
        emit finished(items, seen, groupCount);
}

} // namespace kelvoranth
