// A change journal for hosts without NTFS: an inotify watch over the folder that stands for
// the drive produces version-2 journal records, so the watcher above it runs unchanged and
// real file activity there becomes alerts.
//
// The folder is KELVORANTH_USN_ROOT when set, else (for drive C:) the simulated drive the
// Windows stand-in names in SystemDrive. Folder file reference numbers are inode numbers;
// folder paths are reported the Windows way ("C:\Windows\System32").
//
// Like the NTFS journal, the reasons of a file accumulate until it is closed: each record
// carries every reason seen since the file was last closed, and the record of the close
// adds the close bit. A write is told apart by the file's size when its event is handled
// (grown: extended, shrunk: truncated, else overwritten); events are handled after the
// fact, so quick successive writes may be labelled otherwise than NTFS would. Events are turned into records when the
// journal is queried or read; the journal keeps the newest records up to a fixed size, and a reader that falls behind
// its oldest record gets ERROR_JOURNAL_ENTRY_DELETED as on NTFS.
#include "platform/usnvolumesource.h"

#include <windows.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/usnrecordparser.h"

namespace kelvoranth::platform {

namespace {

constexpr quint32 kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Beyond this many folders the rest of a tree goes unwatched (the kernel's own per-user
// limit is often about this size).
constexpr int kMaxWatches = 8192;
constexpr qsizetype kJournalBytes = 1024 * 1024;
constexpr int kFileStateLimit = 8192;
constexpr int kReadWaitMs = 2000;

constexpr quint32 kAttributeDirectory = 0x10;
constexpr quint32 kAttributeArchive = 0x20;

quint32 windowsError(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
    case ENOSPC:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

qint64 fileTimeNow()
{
    // FILETIME ticks: 100 ns since 1601-01-01 (UTC).
    return (QDateTime::currentMSecsSinceEpoch() + 11644473600000LL) * 10000LL;
}

struct StatResult {
    bool ok = false;
    quint64 inode = 0;
    qint64 size = 0;
    bool directory = false;
};

StatResult statPath(const QString &path)
{
    StatResult result;
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return result;
    result.ok = true;
    result.inode = static_cast<quint64>(info.st_ino);
    result.size = static_cast<qint64>(info.st_size);
    result.directory = S_ISDIR(info.st_mode);
    return result;
}

QString configuredRoot(QChar driveLetter)
{
    const QString configured = qEnvironmentVariable("KELVORANTH_USN_ROOT");
    if (!configured.isEmpty())
        return configured;
    if (driveLetter.toUpper() == QLatin1Char('C'))
        return qEnvironmentVariable("SystemDrive");
    return QString();
}

} // namespace

struct UsnVolumeSource::Private {
    struct Folder {
        QString hostPath;
        quint64 inode = 0;
    };
    struct FileState {
        quint32 reasons = 0; // accumulated since the last close
        qint64 size = -1;    // at the last look, -1 when unknown
    };
    struct Entry {
        qint64 usn = 0;
        QByteArray bytes;
    };
    struct PendingMove {
        QString hostPath;
        FileState state;
        bool directory = false;
    };

    QChar driveLetter;
    QString hostRoot;

    // Guards the descriptors between the owning thread closing them and cancelRead().
    std::mutex fdMutex;
    int inotifyFd = -1;
    int wakeFd = -1;
    std::atomic<bool> cancelled{false};

    quint64 journalId = 0;
    qint64 firstUsn = 0;
    qint64 nextUsn = 0;
    std::deque<Entry> journal;
    qsizetype journalBytes = 0;

    QHash<int, Folder> folders; // by watch descriptor
    QHash<quint64, int> watchByInode;
    QHash<QString, FileState> files;   // by host path
    QHash<quint32, PendingMove> moves; // by inotify cookie, within one drain
    bool warnedOverflow = false;
    bool warnedLimit = false;

    QString windowsPath(const QString &hostPath) const
    {
        QString relative = hostPath.mid(hostRoot.size());
        if (!relative.startsWith(QLatin1Char('/')))
            relative.prepend(QLatin1Char('/')); // the root itself reads "X:\" as on Windows
        relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return QString(driveLetter.toUpper()) + QLatin1Char(':') + relative;
    }

    bool addWatch(const QString &hostPath)
    {
        if (folders.size() >= kMaxWatches) {
            if (!warnedLimit) {
                qWarning().noquote() << "[UsnJournal] watch limit reached, folders below" << hostPath
                                     << "are not watched";
                warnedLimit = true;
            }
            return false;
        }
        const int wd = inotify_add_watch(inotifyFd, QFile::encodeName(hostPath).constData(), kWatchMask);
        if (wd < 0)
            return false;
        const StatResult info = statPath(hostPath);
        folders.insert(wd, Folder{hostPath, info.inode});
        if (info.ok)
            watchByInode.insert(info.inode, wd);
        return true;
    }

    void addTree(const QString &hostPath)
    {
        if (!addWatch(hostPath))
            return;
        QDirIterator it(hostPath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (!addWatch(it.next()))
                break;
        }
    }

    static bool isUnder(const QString &path, const QString &folder)
    {
        return path == folder || path.startsWith(folder + QLatin1Char('/'));
    }

    void renameTree(const QString &from, const QString &to)
    {
        for (auto it = folders.begin(); it != folders.end(); ++it) {
            if (isUnder(it->hostPath, from))
                it->hostPath = to + it->hostPath.mid(from.size());
        }
        forgetFilesUnder(from);
    }

    void removeTree(const QString &hostPath)
    {
        for (auto it = folders.begin(); it != folders.end();) {
            if (isUnder(it->hostPath, hostPath)) {
                inotify_rm_watch(inotifyFd, it.key());
                if (watchByInode.value(it->inode, -1) == it.key())
                    watchByInode.remove(it->inode);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        forgetFilesUnder(hostPath);
    }

    void forgetFilesUnder(const QString &hostPath)
    {
        for (auto it = files.begin(); it != files.end();) {
            if (isUnder(it.key(), hostPath))
                it = files.erase(it);
            else
                ++it;
        }
    }

    FileState &stateOf(const QString &hostPath)
    {
        if (files.size() >= kFileStateLimit && !files.contains(hostPath))
            files.clear();
        return files[hostPath];
    }

    void write(quint64 parentInode, quint64 fileInode, quint32 reasons, bool directory, const QString &name)
    {
        UsnRecord record;
        record.fileReference = fileInode;
        record.parentFileReference = parentInode;
        record.usn = nextUsn;
        record.timeStamp = fileTimeNow();
        record.reason = reasons;
        record.fileAttributes = directory ? kAttributeDirectory : kAttributeArchive;
        record.fileName = name;
        Entry entry;
        entry.usn = nextUsn;
        appendUsnRecordV2(entry.bytes, record);
        nextUsn += entry.bytes.size();
        journalBytes += entry.bytes.size();
        journal.push_back(std::move(entry));
        while (journalBytes > kJournalBytes && !journal.empty()) {
            journalBytes -= journal.front().bytes.size();
            journal.pop_front();
        }
        firstUsn = journal.empty() ? nextUsn : journal.front().usn;
    }

    // Adds `reason` to the file's accumulated reasons; a record is written only when the
    // reason is new since the last close, as the file system does.
    void accumulate(const Folder &folder, const QString &hostPath, const QString &name, quint32 reason)
    {
        FileState &state = stateOf(hostPath);
        if (state.reasons & reason)
            return;
        state.reasons |= reason;
        write(folder.inode, statPath(hostPath).inode, state.reasons, false, name);
    }

    quint32 dataChangeReason(const QString &hostPath)
    {
        FileState &state = stateOf(hostPath);
        const StatResult info = statPath(hostPath);
        quint32 reason = UsnReason::DataOverwrite;
        if (info.ok) {
            if (state.size >= 0 && info.size < state.size)
                reason = UsnReason::DataTruncation;
            else if ((state.size >= 0 && info.size > state.size) ||
                     (state.size < 0 && (state.reasons & UsnReason::FileCreate)))
                reason = UsnReason::DataExtend;
            state.size = info.size;
        }
        return reason;
    }

    void handle(const struct inotify_event *event)
    {
        if (event->mask & IN_Q_OVERFLOW) {
            if (!warnedOverflow) {
                qWarning() << "[UsnJournal] change queue overflowed, some changes were not recorded";
                warnedOverflow = true;
            }
            return;
        }
        const auto found = folders.constFind(event->wd);
        if (event->mask & IN_IGNORED) {
            if (found != folders.constEnd()) {
                if (watchByInode.value(found->inode, -1) == event->wd)
                    watchByInode.remove(found->inode);
                folders.erase(found);
            }
            return;
        }
        if (found == folders.constEnd() || event->len == 0)
            return;
        const Folder folder = *found;
        const QString name = QFile::decodeName(event->name);
        const QString hostPath = folder.hostPath + QLatin1Char('/') + name;
        const bool directory = event->mask & IN_ISDIR;

        if (event->mask & IN_CREATE) {
            if (directory) {
                // Entries made before the new folder's watch exists are not seen.
                addTree(hostPath);
                write(folder.inode, statPath(hostPath).inode, UsnReason::FileCreate | UsnReason::Close, true, name);
            } else {
                FileState &state = stateOf(hostPath);
                state = FileState{};
                accumulate(folder, hostPath, name, UsnReason::FileCreate);
            }
        }
        if (event->mask & IN_MODIFY)
            accumulate(folder, hostPath, name, dataChangeReason(hostPath));
        if (event->mask & IN_ATTRIB) {
            if (directory)
                write(folder.inode, statPath(hostPath).inode, UsnReason::BasicInfoChange | UsnReason::Close, true,
                      name);
            else
                accumulate(folder, hostPath, name, UsnReason::BasicInfoChange);
        }
        if (event->mask & IN_CLOSE_WRITE) {
            FileState &state = stateOf(hostPath);
            if (state.reasons) {
                write(folder.inode, statPath(hostPath).inode, state.reasons | UsnReason::Close, false, name);
                state.reasons = 0;
            }
            const StatResult info = statPath(hostPath);
            if (info.ok)
                state.size = info.size;
        }
        if (event->mask & IN_DELETE) {
            const FileState state = files.take(hostPath);
            write(folder.inode, 0, state.reasons | UsnReason::FileDelete | UsnReason::Close, directory, name);
        }
        if (event->mask & IN_MOVED_FROM) {
            const FileState state = files.take(hostPath);
            write(folder.inode, 0, state.reasons | UsnReason::RenameOldName, directory, name);
            moves.insert(event->cookie, PendingMove{hostPath, state, directory});
        }
        if (event->mask & IN_MOVED_TO) {
            const auto move = moves.constFind(event->cookie);
            FileState state;
            if (move != moves.constEnd()) {
                state = move->state;
                if (directory)
                    renameTree(move->hostPath, hostPath);
                moves.erase(move);
            } else if (directory) {
                addTree(hostPath); // moved in from outside the watched tree
            }
            write(folder.inode, statPath(hostPath).inode, state.reasons | UsnReason::RenameNewName | UsnReason::Close,
                  directory, name);
            state.reasons = 0;
            if (!directory)
                stateOf(hostPath) = state;
        }
    }

    // Turns the events the kernel has queued into records, without waiting.
    void drain()
    {
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(inotifyFd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(struct inotify_event)) <= got;) {
                const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
                handle(event);
                offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
        // A folder moved out of the watched tree has no second half: stop watching it.
        for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
            if (it->directory)
                removeTree(it->hostPath);
        }
        moves.clear();
    }
};

UsnVolumeSource::UsnVolumeSource(QChar driveLetter) : d(std::make_unique<Private>())
{
    d->driveLetter = driveLetter;
}

UsnVolumeSource::~UsnVolumeSource()
{
    close();
}

bool UsnVolumeSource::open(quint32 *error)
{
    close();
    const QString configured = configuredRoot(d->driveLetter);
    const QFileInfo rootInfo(configured);
    if (configured.isEmpty() || !rootInfo.isDir()) {
        *error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    d->hostRoot = rootInfo.canonicalFilePath();
    const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) {
        *error = windowsError(errno);
        return false;
    }
    const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        *error = windowsError(errno);
        ::close(inotifyFd);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d->fdMutex);
        d->inotifyFd = inotifyFd;
        d->wakeFd = wakeFd;
        // A cancel belongs to the volume it was made for.
        d->cancelled = false;
    }
    d->folders.clear();
    d->watchByInode.clear();
    d->files.clear();
    d->moves.clear();
    d->journal.clear();
    d->journalBytes = 0;
    d->firstUsn = d->nextUsn = 0;
    d->journalId = static_cast<quint64>(fileTimeNow());
    if (!d->addWatch(d->hostRoot)) {
        *error = windowsError(errno);
        close();
        return false;
    }
    QDirIterator it(d->hostRoot, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (!d->addWatch(it.next()))
            break;
    }
    return true;
}

bool UsnVolumeSource::queryJournal(UsnJournalInfo *info, quint32 *error)
{
    if (d->inotifyFd < 0) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    d->drain();
    info->journalId = d->journalId;
    info->firstUsn = d->firstUsn;
    info->nextUsn = d->nextUsn;
    return true;
}

bool UsnVolumeSource::readJournal(quint64 journalId, qint64 startUsn, char *buffer, quint32 bufferSize,
                                  quint32 *bytesReturned, quint32 *error)
{
    *bytesReturned = 0;
    if (d->inotifyFd < 0) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (journalId != d->journalId) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    if (bufferSize < kUsnReadHeaderSize) {
        *error = ERROR_INSUFFICIENT_BUFFER;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadWaitMs);
    auto writeHeader = [buffer](qint64 usn) { std::memcpy(buffer, &usn, sizeof(usn)); };
    for (;;) {
        if (d->cancelled) {
            *error = ERROR_OPERATION_ABORTED;
            return false;
        }
        d->drain();
        if (startUsn < d->firstUsn) {
            *error = ERROR_JOURNAL_ENTRY_DELETED;
            return false;
        }
        if (startUsn > d->nextUsn) {
            *error = ERROR_INVALID_PARAMETER;
            return false;
        }
        if (startUsn < d->nextUsn) {
            auto it = std::lower_bound(d->journal.cbegin(), d->journal.cend(), startUsn,
                                       [](const Private::Entry &entry, qint64 usn) { return entry.usn < usn; });
            quint32 used = kUsnReadHeaderSize;
            qint64 next = startUsn;
            for (; it != d->journal.cend(); ++it) {
                if (it->bytes.size() > static_cast<qsizetype>(bufferSize - used))
                    break;
                std::memcpy(buffer + used, it->bytes.constData(), static_cast<size_t>(it->bytes.size()));
                used += static_cast<quint32>(it->bytes.size());
                next = it->usn + it->bytes.size();
            }
            if (used == kUsnReadHeaderSize && next < d->nextUsn) {
                *error = ERROR_INSUFFICIENT_BUFFER;
                return false;
            }
            writeHeader(next);
            *bytesReturned = used;
            return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            writeHeader(startUsn);
            *bytesReturned = kUsnReadHeaderSize;
            return true;
        }
        struct pollfd fds[2] = {{d->inotifyFd, POLLIN, 0}, {d->wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            *error = windowsError(errno);
            return false;
        }
    }
}

QString UsnVolumeSource::folderPath(quint64 fileReference)
{
    const auto wd = d->watchByInode.constFind(fileReference);
    if (wd == d->watchByInode.constEnd())
        return QString();
    const auto folder = d->folders.constFind(*wd);
    if (folder == d->folders.constEnd())
        return QString();
    const StatResult info = statPath(folder->hostPath);
    if (!info.ok || !info.directory || info.inode != fileReference)
        return QString();
    return d->windowsPath(folder->hostPath);
}

void UsnVolumeSource::cancelRead()
{
    std::lock_guard<std::mutex> lock(d->fdMutex);
    d->cancelled = true;
    if (d->wakeFd >= 0) {
        const uint64_t one = 1;
        const ssize_t written = ::write(d->wakeFd, &one, sizeof(one));
        Q_UNUSED(written);
    }
}

void UsnVolumeSource::close()
{
    int inotifyFd = -1;
    int wakeFd = -1;
    {
        std::lock_guard<std::mutex> lock(d->fdMutex);
        std::swap(inotifyFd, d->inotifyFd);
        std::swap(wakeFd, d->wakeFd);
    }
    if (inotifyFd >= 0)
        ::close(inotifyFd);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

} // namespace kelvoranth::platform
