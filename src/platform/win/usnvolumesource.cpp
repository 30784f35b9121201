// The NTFS change journal of a volume, through the volume device.
#include "platform/usnvolumesource.h"

#include <windows.h>
#include <winioctl.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

namespace {

// Request and answer layouts of the journal controls, version 0, as documented. Declared
// here so the code does not depend on which versioned names a given SDK offers.
struct JournalDataV0 {
    DWORDLONG usnJournalId;
    LONGLONG firstUsn;
    LONGLONG nextUsn;
    LONGLONG lowestValidUsn;
    LONGLONG maxUsn;
    DWORDLONG maximumSize;
    DWORDLONG allocationDelta;
};
static_assert(sizeof(JournalDataV0) == 56, "journal data, version 0, is 56 bytes");

struct ReadJournalDataV0 {
    LONGLONG startUsn;
    DWORD reasonMask;
    DWORD returnOnlyOnClose;
    DWORDLONG timeout; // seconds
    DWORDLONG bytesToWaitFor;
    DWORDLONG usnJournalId;
};
static_assert(sizeof(ReadJournalDataV0) == 40, "read request, version 0, is 40 bytes");

constexpr DWORDLONG kReadTimeoutSeconds = 2;
constexpr DWORD kFinalPathChars = 512;

} // namespace

struct UsnVolumeSource::Private {
    QChar driveLetter;
    // Guards the handles between the owning thread closing them and cancelRead() on another
    // thread, so SetEvent never meets a handle that is being (or has been) closed.
    std::mutex handleMutex;
    UniqueHandle volume;
    // Set by cancelRead() and never reset while the volume is open: a cancel that comes
    // before a read is issued is still seen by that read (CancelIoEx alone only reaches I/O
    // that is already pending, and nothing else would end the read, see readJournal).
    UniqueHandle cancelEvent;
    UniqueHandle ioEvent;

    // One control call on the volume, which is opened for overlapped I/O: issued, then
    // waited for together with the cancel event.
    bool control(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *bytes, quint32 *error,
                 bool cancellable);
};

bool UsnVolumeSource::Private::control(DWORD code, void *in, DWORD inSize, void *out, DWORD outSize, DWORD *bytes,
                                       quint32 *error, bool cancellable)
{
    OVERLAPPED overlapped = {};
    overlapped.hEvent = ioEvent.get();
    ResetEvent(ioEvent.get());
    if (DeviceIoControl(volume.get(), code, in, inSize, out, outSize, bytes, &overlapped))
        return true;
    if (GetLastError() != ERROR_IO_PENDING) {
        *error = GetLastError();
        return false;
    }
    const HANDLE events[2] = {ioEvent.get(), cancelEvent.get()};
    const DWORD woken = WaitForMultipleObjects(cancellable ? 2 : 1, events, FALSE, INFINITE);
    if (woken != WAIT_OBJECT_0)
        CancelIoEx(volume.get(), &overlapped);
    // Waits for the request to be finished either way: its buffers are ours until then.
    if (!GetOverlappedResult(volume.get(), &overlapped, bytes, TRUE)) {
        *error = GetLastError();
        return false;
    }
    if (woken != WAIT_OBJECT_0) {
        *error = ERROR_OPERATION_ABORTED;
        return false;
    }
    return true;
}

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
    const std::wstring path = QStringLiteral("\\\\.\\%1:").arg(d->driveLetter).toStdWString();
    // Overlapped, so that a read can wait for the cancel event as well as for records.
    UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle) {
        *error = GetLastError();
        return false;
    }
    UniqueHandle ioEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    UniqueHandle cancelEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ioEvent || !cancelEvent) {
        *error = GetLastError();
        return false;
    }
    std::lock_guard<std::mutex> lock(d->handleMutex);
    d->volume = std::move(handle);
    d->ioEvent = std::move(ioEvent);
    d->cancelEvent = std::move(cancelEvent);
    return true;
}

bool UsnVolumeSource::queryJournal(UsnJournalInfo *info, quint32 *error)
{
    if (!d->volume) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    JournalDataV0 data = {};
    DWORD bytes = 0;
    if (!d->control(FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof(data), &bytes, error, false))
        return false;
    info->journalId = data.usnJournalId;
    info->firstUsn = data.firstUsn;
    info->nextUsn = data.nextUsn;
    return true;
}

bool UsnVolumeSource::readJournal(quint64 journalId, qint64 startUsn, char *buffer, quint32 bufferSize,
                                  quint32 *bytesReturned, quint32 *error)
{
    *bytesReturned = 0;
    if (!d->volume) {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    ReadJournalDataV0 request = {};
    request.startUsn = startUsn;
    request.reasonMask = 0xFFFFFFFF;
    request.returnOnlyOnClose = 0;
    request.timeout = kReadTimeoutSeconds;
    request.bytesToWaitFor = 1;
    request.usnJournalId = journalId;
    DWORD bytes = 0;
    // With BytesToWaitFor set, the read returns only once a record arrives: the time-out is
    // not honoured for this request ("READ_USN_JOURNAL_DATA_V0 structure", Win32
    // documentation: Timeout is ignored for asynchronous requests, and a synchronous one
    // waits as long). So a quiet volume ends a read only through the cancel event, which
    // cancelRead() leaves set for a read that has not started yet.
    if (!d->control(FSCTL_READ_USN_JOURNAL, &request, sizeof(request), buffer, bufferSize, &bytes, error, true))
        return false;
    *bytesReturned = bytes;
    return true;
}

QString UsnVolumeSource::folderPath(quint64 fileReference)
{
    if (!d->volume)
        return QString();
    FILE_ID_DESCRIPTOR descriptor = {};
    descriptor.dwSize = sizeof(descriptor);
    descriptor.Type = FileIdType;
    descriptor.FileId.QuadPart = static_cast<LONGLONG>(fileReference);
    const UniqueHandle folder(OpenFileById(d->volume.get(), &descriptor, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           FILE_FLAG_BACKUP_SEMANTICS));
    if (!folder)
        return QString();
    // A deeper folder than the first guess allows is asked again with the size the call
    // named (it counts the terminator then, and not when it succeeds).
    std::vector<WCHAR> name(kFinalPathChars, L'\0');
    DWORD length = GetFinalPathNameByHandleW(folder.get(), name.data(), static_cast<DWORD>(name.size()), 0);
    if (length >= name.size()) {
        name.assign(length, L'\0');
        length = GetFinalPathNameByHandleW(folder.get(), name.data(), static_cast<DWORD>(name.size()), 0);
    }
    if (length < 1 || length >= name.size())
        return QString();
    QString path = QString::fromWCharArray(name.data(), static_cast<int>(length));
    const QString longPrefix = QStringLiteral("\\\\?\\");
    if (path.startsWith(longPrefix, Qt::CaseSensitive))
        path.remove(0, longPrefix.size());
    return path;
}

void UsnVolumeSource::cancelRead()
{
    std::lock_guard<std::mutex> lock(d->handleMutex);
    if (d->cancelEvent)
        SetEvent(d->cancelEvent.get());
}

void UsnVolumeSource::close()
{
    // Taken out under the lock, closed outside it when they go.
    UniqueHandle volume, ioEvent, cancelEvent;
    {
        std::lock_guard<std::mutex> lock(d->handleMutex);
        volume = std::move(d->volume);
        ioEvent = std::move(d->ioEvent);
        cancelEvent = std::move(d->cancelEvent);
    }
}

} // namespace kelvoranth::platform
