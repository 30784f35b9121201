#pragma once

#include <QChar>
#include <QString>

#include <memory>

namespace kelvoranth::platform {

// Identity and bounds of a volume's change journal.
struct UsnJournalInfo {
    quint64 journalId = 0;
    qint64 firstUsn = 0; // oldest record still kept
    qint64 nextUsn = 0;  // where the next record will be written
};

// The change journal of one volume, read the way the file system offers it: open the
// volume, query the journal, read batches of version-2 records from a position, name a
// folder by its file reference number. On Windows this is the NTFS change journal; on other
// hosts a file-system watch over the folder standing for the drive produces records of the
// same layout (see the posix implementation).
//
// Every call but cancelRead() belongs to the thread that opened the source. Errors are
// Windows system error codes.
class UsnVolumeSource
{
public:
    explicit UsnVolumeSource(QChar driveLetter);
    ~UsnVolumeSource();
    UsnVolumeSource(const UsnVolumeSource &) = delete;
    UsnVolumeSource &operator=(const UsnVolumeSource &) = delete;

    // Opens the volume for reading its journal.
    bool open(quint32 *error);
    bool queryJournal(UsnJournalInfo *info, quint32 *error);
    // One read of the records written at or after `startUsn`, all reasons, waiting for the
    // first one (Windows waits until one arrives; the posix source gives up after two seconds). The buffer receives the
    // 8-byte position to read from next followed by whole records; with nothing new only the position comes back. Fails
    // with ERROR_JOURNAL_ENTRY_DELETED when `startUsn` has been purged and ERROR_OPERATION_ABORTED when cancelRead()
    // ended the wait.
    bool readJournal(quint64 journalId, qint64 startUsn, char *buffer, quint32 bufferSize, quint32 *bytesReturned,
                     quint32 *error);
    // The path of the folder with this file reference number ("C:\Windows\System32"), or an
    // empty text when it cannot be opened or named (for example because it was deleted).
    QString folderPath(quint64 fileReference);
    // From any thread: makes a waiting read return at once, and a read issued after it return
    // at once as well (until the source is opened again). Never races close().
    void cancelRead();
    // Closes the volume; idempotent.
    void close();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace kelvoranth::platform
