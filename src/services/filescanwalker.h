#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

#include "platform/fileidentity.h"

namespace kelvoranth {

// One file of a scan walk. The walk yields what a recursive QDirIterator over the root
// with QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot yields: every
// entry that is not a folder (links to files, broken links and special files included),
// from all levels below the root, without entering folders reached through a link.
struct FileScanEntry {
    QString path; // as the iterator builds it from the root, or absolute (see Options)
    qint64 size = 0;
    qint64 modifiedMsecs = 0; // milliseconds since the epoch (UTC)
    // Valid where the listing learnt it for free; otherwise ask platform::fileIdentity.
    platform::FileIdentity identity;
    bool link = false; // a link to a file; size and time are its target's
    // Its data is not on this machine: reading it would download it (FolderEntry::dataElsewhere).
    bool dataElsewhere = false;

    // Turning a time into local time takes a process-wide lock in the C library, so the
    // walk hands out the plain number and readers convert only what they report.
    QDateTime lastModified() const { return QDateTime::fromMSecsSinceEpoch(modifiedMsecs); }
};

// One file of a scan walk, named within its folder (see FileScanBatch).
struct FileScanFile {
    QString name;
    qint64 size = 0;
    qint64 modifiedMsecs = 0;        // milliseconds since the epoch (UTC)
    platform::FileIdentity identity; // as in FileScanEntry
    bool link = false;               // as in FileScanEntry
    bool dataElsewhere = false;      // as in FileScanEntry
};

// Files of one folder, as the walk hands them out. The folder's text is shared by every
// batch of that folder and by whoever keeps it, so a scan that keeps many files holds
// each folder's path once instead of a full path per file.
struct FileScanBatch {
    QString folder; // the folder as FileScanEntry::path starts, ending in '/'
    std::vector<FileScanFile> files;

    QString pathOf(const FileScanFile &file) const { return folder + file.name; }
};

// Walks a folder tree for the file scanners on several threads: on some systems listing
// a folder means one system call per entry for its size, and those calls are what a scan
// waits for.
// Folders are listed in no fixed order; each one's entries arrive together in the order
// the system lists them. The queue between the threads and the reader is bounded, so a
// slow reader holds the walk back instead of collecting the whole tree in memory.
class FileScanWalker
{
public:
    struct Options {
        // Paths as QFileInfo::absoluteFilePath gives them, instead of the iterator's.
        bool absolutePaths = false;
        // Listing threads; 0 chooses from the processor count.
        int threads = 0;
    };

    FileScanWalker(const QString &root, const Options &options);
    // Stops the walk and waits for its threads.
    ~FileScanWalker();

    FileScanWalker(const FileScanWalker &) = delete;
    FileScanWalker &operator=(const FileScanWalker &) = delete;

    // Replaces `batch` with the entries found since the last call, waiting for some;
    // false once every entry has been handed out (or the walk was stopped).
    bool next(std::vector<FileScanEntry> &batch);
    // The same, by folder: the files of one folder found since the last call. A scan
    // that keeps few of the files it sees builds the full path only for those.
    bool next(FileScanBatch &batch);

    // Abandons the walk; the threads end after the entry they are on.
    void stop();

    static int defaultThreadCount();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace kelvoranth
