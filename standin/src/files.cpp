// Files through Win32 handles, over the host's files. Windows' share modes have no
// counterpart here and are accepted as given, except that a file this process holds open is
// not moved or replaced (see isOpenInThisProcess), and that a test can have another program
// hold a file without delete sharing (holdWithoutDeleteSharing).
#include <windows.h>

#include <QFile>
#include <QString>

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"

namespace {

using Identity = QPair<quint64, quint64>;

QMutex g_heldMutex;
// Held by another program (holdWithoutDeleteSharing), each once.
QSet<Identity> g_held;
// Folders this process holds open without delete sharing: how many handles hold each.
QHash<Identity, int> g_ownFolderHolds;

class FileObject : public krstandin::KernelObject
{
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override
    {
        if (holdsFolder) {
            QMutexLocker lock(&g_heldMutex);
            if (--g_ownFolderHolds[folder] <= 0)
                g_ownFolderHolds.remove(folder);
        }
        ::close(fd);
    }
    const int fd;
    // Opened on a folder without FILE_SHARE_DELETE: nobody deletes or renames it meanwhile.
    bool holdsFolder = false;
    Identity folder;
};

// Everything held without delete sharing: by other programs and by this process's folder
// handles.
QSet<Identity> heldIdentities()
{
    QMutexLocker lock(&g_heldMutex);
    QSet<Identity> held = g_held;
    for (auto it = g_ownFolderHolds.cbegin(); it != g_ownFolderHolds.cend(); ++it)
        held.insert(it.key());
    return held;
}

DWORD fromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
        return ERROR_DISK_FULL;
    default:
        return ERROR_GEN_FAILURE;
    }
}

QByteArray hostName(LPCWSTR name)
{
    return QFile::encodeName(krstandin::hostPath(QString::fromWCharArray(name)));
}

bool anyHeldBelow(const QByteArray &folder, const QSet<Identity> &held)
{
    const QFileInfoList entries =
        QDir(QFile::decodeName(folder))
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        const QByteArray name = QFile::encodeName(entry.absoluteFilePath());
        struct stat st {};
        if (::lstat(name.constData(), &st) != 0)
            continue;
        if (held.contains({st.st_dev, st.st_ino}))
            return true;
        if (S_ISDIR(st.st_mode) && anyHeldBelow(name, held))
            return true;
    }
    return false;
}

// The current host path of an open descriptor.
QByteArray pathOf(int fd)
{
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QByteArray(buffer, static_cast<int>(n)) : QByteArray();
}

FILETIME fileTime(const struct timespec &time)
{
    // 100-nanosecond intervals since 1601-01-01.
    const quint64 ticks =
        (static_cast<quint64>(time.tv_sec) + 11644473600ull) * 10000000ull + static_cast<quint64>(time.tv_nsec) / 100u;
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

} // namespace

void krstandin::holdWithoutDeleteSharing(const QString &path, bool held)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(krstandin::hostPath(path)).constData(), &st) != 0)
        return;
    QMutexLocker lock(&g_heldMutex);
    if (held)
        g_held.insert({st.st_dev, st.st_ino});
    else
        g_held.remove({st.st_dev, st.st_ino});
}

bool krstandin::isHeldWithoutDeleteSharing(const QByteArray &hostPath, bool within)
{
    const QSet<Identity> held = heldIdentities();
    if (held.isEmpty())
        return false;
    struct stat st {};
    if (::lstat(hostPath.constData(), &st) != 0)
        return false;
    if (held.contains({st.st_dev, st.st_ino}))
        return true;
    return within && S_ISDIR(st.st_mode) && anyHeldBelow(hostPath, held);
}

bool krstandin::isOpenInThisProcess(const QByteArray &hostPath)
{
    struct stat wanted {};
    if (::stat(hostPath.constData(), &wanted) != 0)
        return false;
    const QStringList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : descriptors) {
        bool ok = false;
        const int fd = descriptor.toInt(&ok);
        struct stat held {};
        if (ok && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_dev == wanted.st_dev &&
            held.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

int krstandin::hostFileDescriptor(HANDLE handle)
{
    const auto file = krstandin::lookupHandleAs<FileObject>(handle);
    return file ? file->fd : -1;
}

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE)
{
    KR_STANDIN_FAULT("CreateFileW", INVALID_HANDLE_VALUE);
    if (!lpFileName || !*lpFileName)
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    int flags = O_CLOEXEC;
    const bool read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL);
    // Append access alone writes at the end only, whatever the file position says.
    const bool appendOnly = (dwDesiredAccess & FILE_APPEND_DATA) && !(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL));
    const bool write = appendOnly || (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL));
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (appendOnly)
        flags |= O_APPEND;
    switch (dwCreationDisposition) {
    case CREATE_NEW:
        // Exclusive creation also refuses a planted symbolic link.
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        return krstandin::failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    const bool asItself = dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT;
    if (asItself)
        flags |= O_NOFOLLOW;
    const QByteArray name = hostName(lpFileName);
    if ((dwDesiredAccess & (DELETE | GENERIC_ALL)) && krstandin::isHeldWithoutDeleteSharing(name))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    int fd = ::open(name.constData(), flags, 0600);
    // A symbolic link cannot be opened as itself for reading or writing here; as a handle to
    // the link alone it can.
    if (fd < 0 && errno == ELOOP && asItself && dwCreationDisposition == OPEN_EXISTING)
        fd = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return krstandin::failWith(fromErrno(errno), INVALID_HANDLE_VALUE);
    auto object = std::make_shared<FileObject>(fd);
    struct stat st {};
    // Share modes are weighed against read, write and delete access only (IoCheckShareAccess):
    // a handle that asks for attributes alone keeps nobody out.
    const bool sharing = dwDesiredAccess &
                         (FILE_LIST_DIRECTORY | FILE_APPEND_DATA | GENERIC_READ | GENERIC_WRITE | GENERIC_ALL | DELETE);
    if (sharing && !(dwShareMode & FILE_SHARE_DELETE) && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        // "CreateFileW function": without FILE_SHARE_DELETE no other open may ask for delete
        // access, which deleting and renaming the folder need, until this handle is closed.
        QMutexLocker lock(&g_heldMutex);
        object->holdsFolder = true;
        object->folder = {st.st_dev, st.st_ino};
        ++g_ownFolderHolds[object->folder];
    }
    SetLastError(ERROR_SUCCESS);
    return krstandin::insertHandle(std::move(object));
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED)
{
    KR_STANDIN_FAULT("ReadFile", FALSE);
    auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    const ssize_t got = ::read(file->fd, lpBuffer, nNumberOfBytesToRead);
    if (got < 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    if (lpNumberOfBytesRead)
        *lpNumberOfBytesRead = static_cast<DWORD>(got);
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED)
{
    KR_STANDIN_FAULT("WriteFile", FALSE);
    auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    const char *data = static_cast<const char *>(lpBuffer);
    DWORD done = 0;
    while (done < nNumberOfBytesToWrite) {
        const ssize_t wrote = ::write(file->fd, data + done, nNumberOfBytesToWrite - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (lpNumberOfBytesWritten)
                *lpNumberOfBytesWritten = done;
            return krstandin::failWith(fromErrno(errno), FALSE);
        }
        done += static_cast<DWORD>(wrote);
    }
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE hFile)
{
    auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    return ::fsync(file->fd) == 0 ? TRUE : krstandin::failWith(fromErrno(errno), FALSE);
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize)
{
    auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file || !lpFileSize)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    struct stat st {};
    if (::fstat(file->fd, &st) != 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    lpFileSize->QuadPart = st.st_size;
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    KR_STANDIN_FAULT("DeleteFileW", FALSE);
    if (!lpFileName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QByteArray name = hostName(lpFileName);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    if (krstandin::isHeldWithoutDeleteSharing(name))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    return ::unlink(name.constData()) == 0 ? TRUE : krstandin::failWith(fromErrno(errno), FALSE);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName)
{
    KR_STANDIN_FAULT("RemoveDirectoryW", FALSE);
    if (!lpPathName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QByteArray name = hostName(lpPathName);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        return krstandin::failWith(ERROR_DIRECTORY, FALSE);
    if (krstandin::isHeldWithoutDeleteSharing(name))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    return ::rmdir(name.constData()) == 0 ? TRUE : krstandin::failWith(fromErrno(errno), FALSE);
}

BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES)
{
    KR_STANDIN_FAULT("CreateDirectoryW", FALSE);
    if (!lpPathName || !*lpPathName)
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
    // mkdir never follows a link at the last step: a name taken by one is taken.
    if (::mkdir(hostName(lpPathName).constData(), 0700) == 0)
        return TRUE;
    const int error = errno;
    return krstandin::failWith(error == EEXIST   ? DWORD(ERROR_ALREADY_EXISTS)
                               : error == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND)
                                                 : fromErrno(error),
                               FALSE);
}

DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName)
{
    KR_STANDIN_FAULT("GetFileAttributesW", INVALID_FILE_ATTRIBUTES);
    struct stat st {};
    if (!lpFileName || ::lstat(hostName(lpFileName).constData(), &st) != 0)
        return krstandin::failWith(fromErrno(errno), INVALID_FILE_ATTRIBUTES);
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.st_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName, LPCWSTR lpBackupFileName, DWORD,
                         LPVOID, LPVOID)
{
    KR_STANDIN_FAULT("ReplaceFileW", FALSE);
    if (!lpReplacedFileName || !*lpReplacedFileName || !lpReplacementFileName || !*lpReplacementFileName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QByteArray replaced = hostName(lpReplacedFileName);
    const QByteArray replacement = hostName(lpReplacementFileName);
    struct stat target {};
    struct stat source {};
    if (::stat(replaced.constData(), &target) != 0 || ::stat(replacement.constData(), &source) != 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    if (S_ISDIR(target.st_mode) || S_ISDIR(source.st_mode))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    if (krstandin::isOpenInThisProcess(replaced) || krstandin::isOpenInThisProcess(replacement))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    // The replaced file's protection carries over to its new content.
    if (::chmod(replacement.constData(), target.st_mode & 07777) != 0)
        return krstandin::failWith(ERROR_UNABLE_TO_MOVE_REPLACEMENT, FALSE);
    if (lpBackupFileName && *lpBackupFileName) {
        const QByteArray backup = hostName(lpBackupFileName);
        ::unlink(backup.constData());
        if (::link(replaced.constData(), backup.constData()) != 0)
            return krstandin::failWith(ERROR_UNABLE_TO_REMOVE_REPLACED, FALSE);
    }
    if (::rename(replacement.constData(), replaced.constData()) != 0)
        return krstandin::failWith(ERROR_UNABLE_TO_MOVE_REPLACEMENT, FALSE);
    krstandin::recordCall(QStringLiteral("ReplaceFileW"),
                          {{QStringLiteral("replaced"), QString::fromWCharArray(lpReplacedFileName)},
                           {QStringLiteral("replacement"), QString::fromWCharArray(lpReplacementFileName)}});
    return TRUE;
}

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    KR_STANDIN_FAULT("GetFileInformationByHandle", FALSE);
    const auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file || !lpFileInformation)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    struct stat st {};
    if (::fstat(file->fd, &st) != 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    BY_HANDLE_FILE_INFORMATION information{};
    if (S_ISDIR(st.st_mode))
        information.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.st_mode))
        information.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(st.st_mode & S_IWUSR))
        information.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (information.dwFileAttributes == 0)
        information.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    information.ftCreationTime = fileTime(st.st_ctim);
    information.ftLastAccessTime = fileTime(st.st_atim);
    information.ftLastWriteTime = fileTime(st.st_mtim);
    // The device number as the volume's serial number, folded into its 32 bits.
    const auto device = static_cast<quint64>(st.st_dev);
    information.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    information.nFileSizeHigh = static_cast<DWORD>(static_cast<quint64>(st.st_size) >> 32);
    information.nFileSizeLow = static_cast<DWORD>(static_cast<quint64>(st.st_size) & 0xFFFFFFFFu);
    information.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    information.nFileIndexHigh = static_cast<DWORD>(static_cast<quint64>(st.st_ino) >> 32);
    information.nFileIndexLow = static_cast<DWORD>(static_cast<quint64>(st.st_ino) & 0xFFFFFFFFu);
    *lpFileInformation = information;
    return TRUE;
}

DWORD WINAPI GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD)
{
    KR_STANDIN_FAULT("GetFinalPathNameByHandleW", 0);
    const auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, DWORD(0));
    struct stat st {};
    const QByteArray path = pathOf(file->fd);
    // A file deleted since it was opened has no path any more.
    if (path.isEmpty() || ::fstat(file->fd, &st) != 0 || (st.st_nlink == 0 && !S_ISDIR(st.st_mode)))
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, DWORD(0));
    const std::wstring text = (QStringLiteral("\\\\?\\") + QFile::decodeName(path)).toStdWString();
    if (!lpszFilePath || cchFilePath <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), lpszFilePath);
    lpszFilePath[text.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

namespace {

// FileDispositionInfo: the entry the handle is open on goes, whatever its path leads to now; the
// object found under the name it has now must be that very one.
BOOL deleteOpenFile(const FileObject &file, LPVOID information, DWORD size)
{
    if (!information || size < sizeof(FILE_DISPOSITION_INFO))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!static_cast<const FILE_DISPOSITION_INFO *>(information)->DeleteFile)
        return TRUE;
    struct stat st {};
    const QByteArray path = pathOf(file.fd);
    if (path.isEmpty() || ::fstat(file.fd, &st) != 0)
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    DWORD fault = 0;
    if (S_ISDIR(st.st_mode) && krstandin::takeNarrowFault("SetFileInformationByHandle/DeleteFolder", &fault))
        return krstandin::failWith(fault, FALSE);
    if (krstandin::isHeldWithoutDeleteSharing(path))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    // As on Windows, a read-only file is not deleted.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    const int slash = path.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    const int folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    struct stat named {};
    int error = 0;
    if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    else if (named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        error = ENOENT;
    else if (::unlinkat(folder, name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
        error = errno;
    ::close(folder);
    if (error == ENOTEMPTY || error == EEXIST)
        return krstandin::failWith(ERROR_DIR_NOT_EMPTY, FALSE);
    if (error != 0)
        return krstandin::failWith(fromErrno(error), FALSE);
    return TRUE;
}

} // namespace

BOOL WINAPI SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                       LPVOID lpFileInformation, DWORD dwBufferSize)
{
    KR_STANDIN_FAULT("SetFileInformationByHandle", FALSE);
    const auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    if (FileInformationClass == FileDispositionInfo)
        return deleteOpenFile(*file, lpFileInformation, dwBufferSize);
    if (FileInformationClass != FileRenameInfo || !lpFileInformation || dwBufferSize < sizeof(FILE_RENAME_INFO))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const auto *rename = static_cast<const FILE_RENAME_INFO *>(lpFileInformation);
    const size_t units = rename->FileNameLength / sizeof(WCHAR);
    if (units == 0 || offsetof(FILE_RENAME_INFO, FileName) + rename->FileNameLength > dwBufferSize)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QString target = QString::fromWCharArray(rename->FileName, static_cast<int>(units));
    int targetFolder = AT_FDCWD;
    QByteArray targetName;
    if (rename->RootDirectory) {
        targetFolder = krstandin::hostFileDescriptor(rename->RootDirectory);
        if (targetFolder < 0)
            return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
        targetName = QFile::encodeName(target);
    } else {
        targetName = QFile::encodeName(krstandin::hostPath(target));
    }
    const QByteArray source = pathOf(file->fd);
    if (source.isEmpty())
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    // The renaming handle has delete access; another program's hold without delete sharing
    // would have refused it, and a folder with such a file inside is not renamed either.
    if (krstandin::isHeldWithoutDeleteSharing(source, true))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    const unsigned flags = rename->ReplaceIfExists ? 0u : unsigned(RENAME_NOREPLACE);
    if (::renameat2(AT_FDCWD, source.constData(), targetFolder, targetName.constData(), flags) != 0) {
        const int error = errno;
        return krstandin::failWith(error == EEXIST  ? DWORD(ERROR_ALREADY_EXISTS)
                                   : error == EXDEV ? DWORD(ERROR_NOT_SAME_DEVICE)
                                                    : fromErrno(error),
                                   FALSE);
    }
    return TRUE;
}
