#include "services/filescanwalker.h"

#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/folderlisting.h"

namespace kelvoranth {

namespace {
// Entries handed over at a time from inside one folder, so a huge folder streams.
constexpr size_t kFlushEntries = 512;
// Entries the reader may lag behind before the listing threads wait for it.
constexpr size_t kMaxQueuedEntries = 16 * 1024;
// How many entries a listing thread handles between looks at the stop flag.
constexpr int kStopCheckInterval = 64;
} // namespace

struct FileScanWalker::Shared {
    Options options;
    std::mutex mutex;
    std::condition_variable workChanged; // folders queued, a thread went idle, stop
    std::condition_variable batchQueued; // for the reader
    std::condition_variable roomFreed;   // for threads waiting on a full queue
    std::vector<QString> folders;        // still to list; a stack keeps it short
    std::deque<FileScanBatch> batches;
    size_t queuedEntries = 0;
    int listing = 0; // threads inside a folder
    std::atomic<bool> stopped{false};
    std::vector<std::thread> threads;

    bool finishedLocked() const { return folders.empty() && listing == 0; }

    void run()
    {
        for (;;) {
            QString folder;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workChanged.wait(lock, [&] { return stopped || !folders.empty() || listing == 0; });
                if (stopped || folders.empty()) {
                    // Nothing queued and nobody listing: the walk is complete.
                    workChanged.notify_all();
                    batchQueued.notify_all();
                    return;
                }
                folder = std::move(folders.back());
                folders.pop_back();
                ++listing;
            }
            std::vector<QString> subfolders;
            list(folder, subfolders);
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
                    folders.push_back(std::move(*it));
                --listing;
            }
            workChanged.notify_all();
            batchQueued.notify_all();
        }
    }

    void list(const QString &folder, std::vector<QString> &subfolders)
    {
        // Entry paths are the folder's path and the name, as the iterator builds them.
        FileScanBatch batch;
        batch.folder = folder;
        if (!batch.folder.endsWith(QLatin1Char('/')))
            batch.folder += QLatin1Char('/');
        const QString &base = batch.folder;
        int sinceCheck = 0;
        // A folder that cannot be listed is skipped, as the iterator skips it.
        platform::listFolder(folder, [&](platform::FolderEntry &item) {
            if (++sinceCheck == kStopCheckInterval) {
                sinceCheck = 0;
                if (stopped.load(std::memory_order_relaxed))
                    return false;
            }
            // The recursion rule is the iterator's own: a folder that is a link is
            // neither listed nor entered.
            if (item.kind == platform::FolderEntry::Kind::Folder) {
                subfolders.push_back(base + item.name);
                return true;
            }
            if (item.kind == platform::FolderEntry::Kind::LinkedFolder)
                return true;
            FileScanFile file;
            file.name = std::move(item.name);
            file.size = item.size;
            file.modifiedMsecs = item.modifiedMsecs;
            file.identity = item.identity;
            file.link = item.link;
            file.dataElsewhere = item.dataElsewhere;
            batch.files.push_back(std::move(file));
            if (batch.files.size() >= kFlushEntries)
                hand(batch);
            return true;
        });
        hand(batch);
    }

    // Queues the files gathered so far; `batch` keeps its folder for the rest.
    void hand(FileScanBatch &batch)
    {
        if (batch.files.empty())
            return;
        std::unique_lock<std::mutex> lock(mutex);
        roomFreed.wait(lock, [&] { return stopped || queuedEntries < kMaxQueuedEntries; });
        if (stopped)
            return;
        queuedEntries += batch.files.size();
        batches.push_back(FileScanBatch{batch.folder, std::move(batch.files)});
        batch.files = {};
        batchQueued.notify_one();
    }
};

FileScanWalker::FileScanWalker(const QString &root, const Options &options) : m_shared(std::make_shared<Shared>())
{
    m_shared->options = options;
    // Absolute paths are those of QFileInfo::absoluteFilePath: the root made absolute
    // and clean once, and the names below it added.
    m_shared->folders.push_back(options.absolutePaths ? QFileInfo(root).absoluteFilePath() : root);
    const int count = options.threads > 0 ? options.threads : defaultThreadCount();
    m_shared->threads.reserve(count);
    for (int i = 0; i < count; ++i)
        m_shared->threads.emplace_back([shared = m_shared.get()] { shared->run(); });
}

FileScanWalker::~FileScanWalker()
{
    stop();
    for (std::thread &thread : m_shared->threads)
        thread.join();
}

int FileScanWalker::defaultThreadCount()
{
    return qBound(2, QThread::idealThreadCount(), 8);
}

bool FileScanWalker::next(FileScanBatch &batch)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->batchQueued.wait(
        lock, [&] { return m_shared->stopped || !m_shared->batches.empty() || m_shared->finishedLocked(); });
    if (m_shared->stopped || m_shared->batches.empty()) {
        batch.folder.clear();
        batch.files.clear();
        return false;
    }
    batch = std::move(m_shared->batches.front());
    m_shared->batches.pop_front();
    m_shared->queuedEntries -= batch.files.size();
    m_shared->roomFreed.notify_all();
    return true;
}

bool FileScanWalker::next(std::vector<FileScanEntry> &batch)
{
    FileScanBatch folder;
    const bool more = next(folder);
    batch.clear();
    batch.reserve(folder.files.size());
    for (FileScanFile &file : folder.files) {
        FileScanEntry entry;
        entry.path = folder.pathOf(file);
        entry.size = file.size;
        entry.modifiedMsecs = file.modifiedMsecs;
        entry.identity = file.identity;
        entry.link = file.link;
        entry.dataElsewhere = file.dataElsewhere;
        batch.push_back(std::move(entry));
    }
    return more;
}

void FileScanWalker::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    m_shared->workChanged.notify_all();
    m_shared->batchQueued.notify_all();
    m_shared->roomFreed.notify_all();
}

} // namespace kelvoranth
