#include "services/duplicatefilescanner.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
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

using Digest = FileScanHasher::Digest;

// File names of the size pass, packed into blocks: one allocation per few thousand
// names instead of one per name, and no room left over per name.
class NameStore
{
public:
    struct Ref {
        quint32 block = 0;
        quint32 offset = 0;
        quint32 length = 0;
    };

    Ref add(QStringView name)
    {
        const auto length = static_cast<size_t>(name.size());
        if (m_blocks.empty() || m_used + length > m_blockSize) {
            // A name longer than a block (hardly ever) gets a block of its own.
            m_blockSize = std::max(kBlockChars, length);
            m_blocks.emplace_back(new QChar[m_blockSize]);
            m_used = 0;
        }
        std::copy(name.begin(), name.end(), m_blocks.back().get() + m_used);
        const Ref ref{static_cast<quint32>(m_blocks.size() - 1), static_cast<quint32>(m_used),
                      static_cast<quint32>(length)};
        m_used += length;
        return ref;
    }

    QStringView at(const Ref &ref) const
    {
        return QStringView(m_blocks[ref.block].get() + ref.offset, static_cast<qsizetype>(ref.length));
    }

private:
    static constexpr size_t kBlockChars = 16 * 1024;
    std::vector<std::unique_ptr<QChar[]>> m_blocks;
    size_t m_blockSize = 0;
    size_t m_used = 0;
};

// A file of the size pass: its folder (an index into the scan's folder list), its name
// and what the walk learnt of it. No full path is kept for a file until it is read.
struct Candidate {
    qint64 size = 0;
    quint32 folder = 0;
    NameStore::Ref name;
    platform::FileIdentity identity; // not known everywhere
};

// The files found by the size pass, compact; after the pass only those whose size
// another file shares, in bucket order (see sharedSizes).
struct CandidateFiles {
    static constexpr quint32 kNone = std::numeric_limits<quint32>::max();

    // A folder's path is its parent's and then its own part; a folder whose parent is not
    // at hand holds its whole path. Deep trees repeat long beginnings in every folder.
    struct Folder {
        quint32 parent = kNone;
        NameStore::Ref part; // into folderParts, ending in '/'
    };
    std::vector<Folder> folders;
    NameStore folderParts;
    NameStore names;
    std::deque<Candidate> files; // grows without moving what it holds

    // Adds a folder as the walk names it. Its parent is looked for among the folders
    // added last, which the walk mostly lists just before their subfolders.
    quint32 addFolder(const QString &path)
    {
        quint32 parent = kNone;
        qsizetype parentLength = 0;
        for (const auto &recent : m_recent) {
            if (recent.second.size() > parentLength && path.startsWith(recent.second)) {
                parent = recent.first;
                parentLength = recent.second.size();
            }
        }
        const auto index = static_cast<quint32>(folders.size());
        folders.push_back(Folder{parent, folderParts.add(QStringView(path).mid(parentLength))});
        if (m_recent.size() < kRecentFolders)
            m_recent.emplace_back(index, path);
        else
            m_recent[index % kRecentFolders] = {index, path};
        return index;
    }

    // The folder added last, when `path` names it.
    bool isLastFolder(const QString &path) const
    {
        return !folders.empty() && m_recent[(folders.size() - 1) % kRecentFolders].second.isSharedWith(path);
    }

    QString pathOf(const Candidate &file) const
    {
        const QStringView name = names.at(file.name);
        qsizetype length = name.size();
        for (quint32 folder = file.folder; folder != kNone; folder = folders[folder].parent)
            length += folders[folder].part.length;
        QString path(length, Qt::Uninitialized);
        QChar *end = path.data() + length;
        end -= name.size();
        std::copy(name.begin(), name.end(), end);
        for (quint32 folder = file.folder; folder != kNone; folder = folders[folder].parent) {
            const QStringView part = folderParts.at(folders[folder].part);
            end -= part.size();
            std::copy(part.begin(), part.end(), end);
        }
        return path;
    }

    // Lets go of what only the size pass needs.
    void endWalk() { m_recent = {}; }

private:
    static constexpr size_t kRecentFolders = 32;
    std::vector<std::pair<quint32, QString>> m_recent; // index and path, by index modulo their number
};

// What reading a bucket found, kept only while the bucket is being read.
struct BucketWork {
    QStringList files;           // the bucket's paths, in the order of the walk
    std::vector<Digest> digests; // of each of `files`, where `hashed` says so
    // False for a file that could not be read or whose sample no other file shares.
    std::vector<bool> hashed;
    // For each of `files`, the first of its names in the bucket (itself for most files):
    // only that one is read, the others take its digest.
    std::vector<int> firstName;
    // Sets of files whose samples agree, each read whole by one job.
    std::vector<std::vector<int>> sets;
    int pendingHashes = 0;
};

// The files of one size that at least two files share: a run of the kept candidates.
struct SizeBucket {
    qint64 size = 0;
    quint32 first = 0; // into the kept candidates
    quint32 count = 0;
    std::unique_ptr<BucketWork> work;
    // The bucket's duplicate groups, items complete but for the group number.
    std::vector<QList<DuplicateFileItem>> groups;
    bool ready = false;
};

// Turns the size pass's files into buckets of the sizes two or more files share, the
// largest size first and each bucket's files in walk order, and keeps only those files:
// the others can never be duplicates.
std::vector<SizeBucket> sharedSizes(CandidateFiles &all)
{
    // Sorted as plain pairs side by side: quicker than through the candidates.
    std::vector<std::pair<qint64, quint32>> order;
    order.reserve(all.files.size());
    for (size_t i = 0; i < all.files.size(); ++i)
        order.emplace_back(all.files[i].size, static_cast<quint32>(i));
    // Largest first: the long reads start early, and when the item cap cuts the result
    // short, what is left out is what would free the least. Equal sizes keep walk order.
    std::sort(order.begin(), order.end(), [](const std::pair<qint64, quint32> &a, const std::pair<qint64, quint32> &b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });

    // The folders stay as they are: they are few, and parts of each other's paths.
    CandidateFiles kept;
    kept.folders = std::move(all.folders);
    kept.folderParts = std::move(all.folderParts);
    std::vector<SizeBucket> buckets;
    for (size_t i = 0; i < order.size();) {
        const qint64 size = order[i].first;
        size_t end = i + 1;
        while (end < order.size() && order[end].first == size)
            ++end;
        if (end - i >= 2) {
            SizeBucket bucket;
            bucket.size = size;
            bucket.first = static_cast<quint32>(kept.files.size());
            bucket.count = static_cast<quint32>(end - i);
            for (size_t j = i; j < end; ++j) {
                Candidate file = all.files[order[j].second];
                file.name = kept.names.add(all.names.at(file.name));
                kept.files.push_back(file);
            }
            buckets.push_back(std::move(bucket));
        }
        i = end;
    }
    all = std::move(kept);
    return buckets;
}

struct DigestHash {
    size_t operator()(const Digest &digest) const
    {
        size_t value;
        std::memcpy(&value, digest.data(), sizeof value); // a digest is well mixed already
        return value;
    }
};

// Groups the files of a read bucket by digest (groups in the order their first file was
// found, files in walk order) and builds their items. Several names of one file (hard
// links, or a link and its target) are that file once: removing one name frees nothing,
// so the first name found stays. Where the walk did not learn an identity it is asked
// only here, for files whose content matched another's, because it costs a call per file.
std::vector<QList<DuplicateFileItem>> groupsOf(const BucketWork &work, const CandidateFiles &candidates, quint32 first)
{
    std::unordered_map<Digest, int, DigestHash> groupOfDigest;
    std::vector<std::vector<int>> byDigest; // indexes into the bucket's files
    for (int i = 0; i < work.files.size(); ++i) {
        if (!work.hashed[static_cast<size_t>(i)])
            continue;
        const auto inserted =
            groupOfDigest.emplace(work.digests[static_cast<size_t>(i)], static_cast<int>(byDigest.size()));
        if (inserted.second)
            byDigest.emplace_back();
        byDigest[static_cast<size_t>(inserted.first->second)].push_back(i);
    }

    std::vector<QList<DuplicateFileItem>> groups;
    for (const std::vector<int> &members : byDigest) {
        if (members.size() < 2)
            continue;
        QStringList paths;
        QSet<platform::FileIdentity> identities;
        for (const int file : members) {
            const QString &path = work.files.at(file);
            platform::FileIdentity identity = candidates.files[first + static_cast<quint32>(file)].identity;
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
        // One text of the digest, shared by the group's items.
        const QString hash = FileScanHasher::hexOf(work.digests[static_cast<size_t>(members.front())]);
        QList<DuplicateFileItem> items;
        items.reserve(paths.size());
        for (const QString &path : std::as_const(paths)) {
            const QFileInfo info(path);
            DuplicateFileItem item;
            item.path = QDir::fromNativeSeparators(path);
            item.size = info.size();
            item.lastModified = info.fileTime(QFileDevice::FileModificationTime);
            item.hash = hash;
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
// A bucket's paths and digests exist only while it is read.
class BucketReader
{
public:
    BucketReader(std::vector<SizeBucket> &buckets, const CandidateFiles &candidates, const std::atomic<bool> &cancel,
                 int threads)
        : m_buckets(buckets), m_candidates(candidates), m_cancel(cancel)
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

    const platform::FileIdentity &identityOf(const SizeBucket &bucket, int file) const
    {
        return m_candidates.files[bucket.first + static_cast<quint32>(file)].identity;
    }

    void examine(FileScanHasher &hasher, size_t index)
    {
        SizeBucket &bucket = m_buckets[index];
        const auto stop = [this] { return shouldStop(); };

        auto work = std::make_unique<BucketWork>();
        const int count = static_cast<int>(bucket.count);
        work->files.reserve(count);
        for (int i = 0; i < count; ++i)
            work->files.append(m_candidates.pathOf(m_candidates.files[bucket.first + static_cast<quint32>(i)]));
        const QStringList &files = work->files;
        work->digests.resize(static_cast<size_t>(count));
        work->hashed.assign(static_cast<size_t>(count), false);
        // Several names of one file are read once: each name points at the first name of
        // its file (itself for most), which stands for it.
        std::vector<int> &firstName = work->firstName;
        firstName.resize(static_cast<size_t>(count));
        QHash<platform::FileIdentity, int> firstOf;
        for (int i = 0; i < count; ++i) {
            firstName[i] = i;
            const platform::FileIdentity &identity = identityOf(bucket, i);
            if (!identity.valid)
                continue;
            const auto known = firstOf.constFind(identity);
            if (known != firstOf.constEnd())
                firstName[i] = *known;
            else
                firstOf.insert(identity, i);
        }
        std::vector<std::vector<int>> &sets = work->sets; // files whose samples agree, to be read whole
        if (bucket.size <= FileScanHasher::kWholeReadLimit) {
            for (int i = 0; i < count; ++i) {
                if (firstName[i] != i)
                    continue;
                const auto outcome = hasher.hashFile(files.at(i), stop, &work->digests[static_cast<size_t>(i)]);
                if (outcome == FileScanHasher::Outcome::Stopped)
                    return;
                work->hashed[static_cast<size_t>(i)] = outcome == FileScanHasher::Outcome::Done;
            }
        } else {
            // Equal size is common; equal first and last blocks much less so. Only
            // files whose samples agree with another's are read whole. Another name
            // of a file agrees with it without being read. Samples are told apart by a
            // hash of them, not kept: two that differ but hash alike only cost a read,
            // since files read whole are compared byte for byte.
            QHash<size_t, std::vector<int>> bySample;
            QByteArray sample;
            for (int i = 0; i < count; ++i) {
                if (stop())
                    return;
                if (firstName[i] != i)
                    continue;
                if (hasher.sampleFile(files.at(i), bucket.size, &sample) == FileScanHasher::Outcome::Done)
                    bySample[qHashBits(sample.constData(), static_cast<size_t>(sample.size()))].push_back(i);
            }
            for (std::vector<int> &same : bySample) {
                if (same.size() < 2)
                    continue;
                // Where the walk could not tell which names are one file, it is
                // asked now, for the few files about to be read whole.
                std::vector<int> distinct;
                for (const int i : same) {
                    if (!identityOf(bucket, i).valid) {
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

        if (sets.empty()) {
            bucket.work = std::move(work);
            complete(bucket);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        work->pendingHashes = static_cast<int>(sets.size());
        for (int set = work->pendingHashes - 1; set >= 0; --set)
            m_hashJobs.push_front(HashJob{index, set});
        bucket.work = std::move(work);
    }

    // Builds the groups of a bucket whose reading is done, on this reading thread, lets
    // go of what reading it took, and hands the bucket to the scan.
    void complete(SizeBucket &bucket)
    {
        std::unique_ptr<BucketWork> work;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            work = std::move(bucket.work);
        }
        for (size_t i = 0; i < work->firstName.size(); ++i) {
            const auto first = static_cast<size_t>(work->firstName[i]);
            if (first != i) {
                work->digests[i] = work->digests[first];
                work->hashed[i] = work->hashed[first];
            }
        }
        auto groups = groupsOf(*work, m_candidates, bucket.first);
        work.reset();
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
        BucketWork *work = nullptr;
        {
            // Queued after the bucket's work was in place, under this lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            work = bucket.work.get();
        }
        const auto stop = [this] { return shouldStop(); };
        std::vector<int> remaining = work->sets[static_cast<size_t>(set)];
        std::vector<std::pair<int, Digest>> found;
        std::vector<bool> same;
        while (remaining.size() >= 2) {
            const int reference = remaining.front();
            QStringList others;
            for (size_t i = 1; i < remaining.size(); ++i)
                others.append(work->files.at(remaining[i]));
            Digest digest;
            bool hashed = false;
            const auto outcome =
                hasher.hashAndCompare(work->files.at(reference), others, stop, &digest, &hashed, &same);
            if (outcome == FileScanHasher::Outcome::Stopped)
                return;
            std::vector<int> rest;
            hashed = hashed && outcome == FileScanHasher::Outcome::Done;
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
            for (const auto &file : found) {
                work->digests[static_cast<size_t>(file.first)] = file.second;
                work->hashed[static_cast<size_t>(file.first)] = true;
            }
            last = --work->pendingHashes == 0;
        }
        if (last)
            complete(bucket);
    }

    std::vector<SizeBucket> &m_buckets;
    const CandidateFiles &m_candidates;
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
    CandidateFiles candidates;
    int seen = 0;
    int links = 0;
    int onlineOnly = 0;
    {
        FileScanWalker::Options options;
        options.absolutePaths = true;
        FileScanWalker walker(root, options);
        FileScanBatch batch;
        while (walker.next(batch)) {
            // A folder is kept once, when the first of its files is.
            quint32 folder = CandidateFiles::kNone;
            for (FileScanFile &file : batch.files) {
                if (cancelRequested) {
                    walker.stop();
                    emit cancelled();
                    return;
                }
                ++seen;
                // A link is another name for a file that may lie anywhere, not a copy:
                // removing it frees nothing, and its target is listed where it lies.
                if (file.link) {
                    ++links;
                } else if (file.dataElsewhere) {
                    // Reading it would download it: left out of the comparison, and said so.
                    if (file.size > 0 && file.size >= minSize)
                        ++onlineOnly;
                } else if (file.size > 0 && file.size >= minSize) {
                    if (folder == CandidateFiles::kNone) {
                        folder = candidates.isLastFolder(batch.folder)
                                     ? static_cast<quint32>(candidates.folders.size() - 1)
                                     : candidates.addFolder(batch.folder);
                    }
                    Candidate candidate;
                    candidate.size = file.size;
                    candidate.folder = folder;
                    candidate.name = candidates.names.add(file.name);
                    candidate.identity = file.identity;
                    candidates.files.push_back(candidate);
                }
                if (seen % kProgressEvery == 0)
                    emit progress(seen, 0);
            }
        }
    }
    candidates.endWalk();
    std::vector<SizeBucket> buckets = sharedSizes(candidates);

    QList<DuplicateFileItem> items;
    int groupCount = 0;
    int found = 0;
    {
        const int threads = readerThreads > 0 ? readerThreads : FileScanWalker::defaultThreadCount();
        BucketReader reader(buckets, candidates, cancelRequested, threads);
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
            bucket.groups = {};
            if (!capped)
                emit progress(seen, found);
        }
    }

    if (cancelRequested)
        emit cancelled();
    else
        emit finished(items, seen, groupCount, links, onlineOnly);
}

} // namespace kelvoranth

#include "moc_duplicatefilescanner.cpp"
