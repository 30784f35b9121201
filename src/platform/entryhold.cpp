#include "platform/entryhold.h"

#include <windows.h>
#include <winternl.h>

#include <QDir>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/extendedlengthpath.h"
#include "platform/reparsepoint.h"

namespace kelvoranth::platform {

namespace {

// The path in the one form the wide file functions take as spelled, at any length.
std::wstring widePath(const QString &path)
{
    return extendedLengthPath(QDir::toNativeSeparators(cleanPathKeepingShare(path))).toStdWString();
}

// "FILE_INFO_BY_HANDLE_CLASS enumeration": FileDispositionInfoEx comes after
// FileIdExtdDirectoryRestartInfo (20); some headers end before it.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// The attributes that can be set ("SetFileAttributesW function"); the others are the system's. An
// attribute left out here would be lost when the read-only one is put back.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The system does not know what it was asked: an information class or a flag of a later version
// of Windows, or a file system without it.
bool unknownToTheSystem(DWORD error)
{
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Where the entry `handle` is open on is now, as the system resolves it ("GetFinalPathNameByHandleW
// function": the "\\?\" form; too small a buffer answers the size it needs), '/'-separated.
QString finalPathOf(HANDLE handle)
{
    std::vector<WCHAR> buffer(MAX_PATH);
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= buffer.size())
        return QString();
    return fromSystemForm(QString::fromWCharArray(buffer.data(), static_cast<int>(length)));
}

DWORD setDisposition(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, void *information, DWORD size)
{
    return SetFileInformationByHandle(handle, kind, information, size) ? DWORD(ERROR_SUCCESS) : GetLastError();
}

} // namespace

bool renameIntoFolder(HANDLE file, HANDLE folder, const QString &name, bool replace, quint32 *error)
{
    // "NtSetInformationFile function" with FileRenameInformation ("FILE_RENAME_INFORMATION
    // structure"): with RootDirectory set, FileName is a name in the folder that handle is open
    // on. SetFileInformationByHandle takes only full paths here ("FILE_RENAME_INFO structure":
    // RootDirectory is to be NULL) and refuses a folder handle with ERROR_INVALID_PARAMETER.
    const std::wstring wide = name.toStdWString();
    const size_t nameBytes = wide.size() * sizeof(WCHAR);
    if (!file || !folder || wide.empty()) {
        if (error)
            *error = !wide.empty() ? DWORD(ERROR_INVALID_HANDLE) : DWORD(ERROR_INVALID_NAME);
        return false;
    }
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes + sizeof(WCHAR), 0);
    auto *info = reinterpret_cast<FILE_RENAME_INFORMATION *>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = folder;
    info->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(info->FileName, wide.data(), nameBytes);
    IO_STATUS_BLOCK status{};
    const NTSTATUS renamed =
        NtSetInformationFile(file, &status, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (error)
        *error = NT_SUCCESS(renamed) ? DWORD(ERROR_SUCCESS) : DWORD(RtlNtStatusToDosError(renamed));
    return NT_SUCCESS(renamed);
}

FileIdentity entryIdentity(const QString &path)
{
    const std::wstring wide = widePath(path);
    const UniqueHandle handle(
        CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FileIdentity identity;
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle && GetFileInformationByHandle(handle.get(), &information)) {
        identity.volume = information.dwVolumeSerialNumber;
        identity.index = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        identity.valid = true;
    }
    return identity;
}

bool EntryHold::open(const QString &path, quint32 *error)
{
    return openSharing(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, error);
}

bool EntryHold::openAlone(const QString &path, quint32 *error)
{
    // "CreateFileW function" / "Creating and Opening Files": with share mode 0 the open fails
    // with ERROR_SHARING_VIOLATION while any other handle with read, write or delete access is
    // open on the file, whatever that handle shares; so a program that lets the file be deleted
    // (FILE_SHARE_DELETE) is found too, which sharing everything cannot tell.
    quint32 failure = ERROR_SUCCESS;
    if (openSharing(path, 0, &failure) || failure != ERROR_SHARING_VIOLATION) {
        if (error)
            *error = failure;
        return failure == ERROR_SUCCESS;
    }
    if (!open(path, error))
        return false;
    m_othersHaveItOpen = true;
    return true;
}

bool EntryHold::openSharing(const QString &path, quint32 share, quint32 *error)
{
    release();
    // "CreateFileW function": FILE_FLAG_BACKUP_SEMANTICS opens folders too, and with
    // FILE_FLAG_OPEN_REPARSE_POINT a link or junction is opened as itself. Delete access is what
    // renaming needs ("FILE_RENAME_INFO structure"); a holder without FILE_SHARE_DELETE refuses
    // it with a sharing violation, which is how a held entry is told. Setting the attributes
    // lets a read-only entry be deleted where the system cannot ignore the attribute; an entry
    // whose permissions do not grant it is opened without.
    const std::wstring wide = widePath(path);
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    UniqueHandle handle(CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                    share, nullptr, OPEN_EXISTING, flags, nullptr));
    bool attributesWritable = true;
    if (!handle && GetLastError() == ERROR_ACCESS_DENIED) {
        attributesWritable = false;
        handle.reset(CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr,
                                 OPEN_EXISTING, flags, nullptr));
    }
    if (!handle) {
        if (error)
            *error = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle.get(), &information)) {
        if (error)
            *error = GetLastError();
        return false;
    }
    m_directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    m_link = isLinkEntry(handle.get(), information.dwFileAttributes);
    m_readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    m_attributes = information.dwFileAttributes;
    m_attributesWritable = attributesWritable;
    m_path = path;
    m_identity.volume = information.dwVolumeSerialNumber;
    m_identity.index = (quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    m_identity.valid = true;
    m_handle = std::move(handle);
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

void EntryHold::release()
{
    m_handle.reset();
    m_directory = false;
    m_link = false;
    m_readOnly = false;
    m_attributesWritable = false;
    m_othersHaveItOpen = false;
    m_attributes = 0;
    m_path.clear();
    m_identity = FileIdentity();
}

QString EntryHold::location() const
{
    return m_handle ? finalPathOf(m_handle.get()) : QString();
}

QString pathAsTheSystemNamesIt(const QString &path)
{
    const QString clean = cleanPathKeepingShare(path);
    QString named = clean;
    // Only the drive's root: a link further on the way stays where the caller's checks find it.
    if (clean.size() >= 3 && clean.at(0).isLetter() && clean.at(1) == QLatin1Char(':') &&
        clean.at(2) == QLatin1Char('/')) {
        const std::wstring root = widePath(clean.left(3));
        const UniqueHandle handle(
            CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        const QString resolved = handle ? finalPathOf(handle.get()) : QString();
        if (!resolved.isEmpty())
            named =
                clean.size() == 3
                    ? resolved
                    : resolved + (resolved.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + clean.mid(3);
    }
    // A short name has a tilde; "GetLongPathNameW function" takes the "\\?\" form, at any length.
    if (!named.contains(QLatin1Char('~')))
        return named;
    const std::wstring wide = widePath(named);
    std::vector<WCHAR> buffer(wide.size() + MAX_PATH);
    DWORD length = GetLongPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetLongPathNameW(wide.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return named;
    return fromSystemForm(QString::fromWCharArray(buffer.data(), static_cast<int>(length)));
}

bool EntryHold::isAt(const QString &path) const
{
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    const QString now = location();
    return !now.isEmpty() && now.compare(cleanPathKeepingShare(path), cs) == 0;
}

bool EntryHold::moveTo(const QString &target, quint32 *error)
{
    if (!rename(extendedLengthPath(QDir::toNativeSeparators(cleanPathKeepingShare(target))), error))
        return false;
    m_path = target;
    return true;
}

bool EntryHold::moveInto(const EntryHold &folder, const QString &name, quint32 *error)
{
    if (!m_handle || !folder.m_handle) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!renameIntoFolder(m_handle.get(), folder.m_handle.get(), name, false, error))
        return false;
    m_path.clear();
    return true;
}

bool EntryHold::remove(quint32 *error, bool *nameStays)
{
    if (!m_handle) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return false;
    }
    // Where it is named now: by the path it was opened or moved by, else as the system says.
    const QString where = !nameStays ? QString() : !m_path.isEmpty() ? m_path : location();
    const DWORD failure = dispose();
    if (failure != ERROR_SUCCESS) {
        if (error)
            *error = failure;
        return false;
    }
    const FileIdentity deleted = m_identity;
    release();
    if (nameStays) {
        // Gone, or still there because another program keeps it open: a name whose deletion is
        // pending opens for nobody (STATUS_DELETE_PENDING). One that is there and opens is
        // compared with what was deleted: something else may have taken the name meanwhile.
        *nameStays = false;
        if (!where.isEmpty()) {
            const std::wstring wide = widePath(where);
            if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
                const UniqueHandle there(CreateFileW(
                    wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
                BY_HANDLE_FILE_INFORMATION information{};
                if (!there)
                    *nameStays = GetLastError() == ERROR_ACCESS_DENIED;
                else if (GetFileInformationByHandle(there.get(), &information))
                    *nameStays =
                        information.dwVolumeSerialNumber == deleted.volume &&
                        ((quint64(information.nFileIndexHigh) << 32) | information.nFileIndexLow) == deleted.index;
            } else {
                *nameStays = GetLastError() == ERROR_ACCESS_DENIED;
            }
        }
    }
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

quint32 EntryHold::dispose()
{
    // "SetFileInformationByHandle function" deletes the object the handle is open on when its last
    // handle closes, whatever its path leads to by then; the handle has the delete access this
    // needs. With FileDispositionInfoEx ("FILE_DISPOSITION_INFO_EX structure", Windows 10 1607 and
    // later) the name goes as soon as this handle closes, also while another program keeps the
    // file open (POSIX semantics), and from 1809 on a read-only file goes too. Where the system or
    // the file system knows less, what it knows: without the read-only flag, then
    // FileDispositionInfo, each after clearing the read-only attribute first.
    FILE_DISPOSITION_INFO_EX everything{};
    everything.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                       FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    DWORD error = setDisposition(m_handle.get(), kFileDispositionInfoEx, &everything, sizeof everything);
    // A system that does not know the read-only flag may pass over it rather than refuse it: a
    // read-only entry is then refused as read-only, and the attribute route below still takes it.
    if (!unknownToTheSystem(error) && !(error == ERROR_ACCESS_DENIED && m_readOnly))
        return error;
    error = disposeWithoutReadOnly([this] {
        FILE_DISPOSITION_INFO_EX posix{};
        posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
        return quint32(setDisposition(m_handle.get(), kFileDispositionInfoEx, &posix, sizeof posix));
    });
    if (!unknownToTheSystem(error))
        return error;
    return disposeWithoutReadOnly([this] {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        return quint32(setDisposition(m_handle.get(), FileDispositionInfo, &disposition, sizeof disposition));
    });
}

quint32 EntryHold::disposeWithoutReadOnly(const std::function<quint32()> &dispose)
{
    const quint32 error = dispose();
    // A read-only entry refuses (STATUS_CANNOT_DELETE): the attribute is cleared through this very
    // handle, and set again when the deletion fails all the same.
    if (error != ERROR_ACCESS_DENIED || !m_readOnly || !m_attributesWritable)
        return error;
    if (!setAttributes(m_attributes & kSettableAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY)))
        return error;
    const quint32 again = dispose();
    if (again != ERROR_SUCCESS)
        setAttributes(m_attributes & kSettableAttributes);
    return again;
}

bool EntryHold::setAttributes(quint32 attributes)
{
    // "FILE_BASIC_INFO structure": times left 0 stay as they are; no attribute at all is
    // FILE_ATTRIBUTE_NORMAL.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes != 0 ? DWORD(attributes) : DWORD(FILE_ATTRIBUTE_NORMAL);
    return SetFileInformationByHandle(m_handle.get(), FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool EntryHold::rename(const QString &target, quint32 *error)
{
    if (!m_handle) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return false;
    }
    // "SetFileInformationByHandle function" with FileRenameInfo ("FILE_RENAME_INFO structure"):
    // the handle's own entry is renamed to a full path.
    const std::wstring name = target.toStdWString();
    const size_t nameBytes = name.size() * sizeof(WCHAR);
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(WCHAR), 0);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, name.data(), nameBytes);
    if (!SetFileInformationByHandle(m_handle.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        if (error)
            *error = GetLastError();
        return false;
    }
    if (error)
        *error = ERROR_SUCCESS;
    return true;
}

} // namespace kelvoranth::platform
