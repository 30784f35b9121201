// The NTFS change journal of a volume, through the volume device.
#include "platform/usnvolumesource.h"

#include <windows.h>
#include <winioctl.h>

#include <mutex>
#include <string>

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
    // Guards `volume` between the owning thread closing it and cancelRead() on another
    // thread, so CancelIoEx never sees a handle that is being (or has been) closed.
    std::mutex handleMutex;
    UniqueHandle volume;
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
    const std::wstring path = QStringLiteral("\\\\.\\%1:").arg(d->driveLetter).toStdWString();
    UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        *error = GetLastError();
        return false;
    }
    std::lock_guard<std::mutex> lock(d->handleMutex);
    d->volume = std::move(handle);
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
    if (!DeviceIoControl(d->volume.get(), FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &data, sizeof(data), &bytes, nullptr)) {
        *error = GetLastError();
        return false;
    }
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
    if (!DeviceIoControl(d->volume.get(), FSCTL_READ_USN_JOURNAL, &request, sizeof(request), buffer, bufferSize, &bytes,
                         nullptr)) {
        *error = GetLastError();
        return false;
    }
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
    WCHAR name[kFinalPathChars];
    const DWORD length = GetFinalPathNameByHandleW(folder.get(), name, kFinalPathChars, 0);
    if (length < 1 || length >= kFinalPathChars)
        return QString();
    QString path = QString::fromWCharArray(name, static_cast<int>(length));
    const QString longPrefix = QStringLiteral("\\\\?\\");
    if (path.startsWith(longPrefix, Qt::CaseSensitive))
        path.remove(0, longPrefix.size());
    return path;
}

void UsnVolumeSource::cancelRead()
{
    std::lock_guard<std::mutex> lock(d->handleMutex);
    if (d->volume)
        CancelIoEx(d->volume.get(), nullptr);
}

void UsnVolumeSource::close()
{
    // Taken out under the lock, closed outside it when `handle` goes.
    UniqueHandle handle;
    {
        std::lock_guard<std::mutex> lock(d->handleMutex);
        handle = std::move(d->volume);
    }
}

} // namespace kelvoranth::platform
