// Files through Win32 handles, over the host's files. Windows' share modes have no
// counterpart here and are accepted as given, except that a file this process holds open is
// not moved or replaced (see isOpenInThisProcess).
#include <windows.h>

#include <QFile>
#include <QString>

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"

namespace {

class FileObject : public krstandin::KernelObject
{
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override { ::close(fd); }
    const int fd;
};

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

} // namespace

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

HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD dwCreationDisposition, DWORD, HANDLE)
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
    const int fd = ::open(hostName(lpFileName).constData(), flags, 0600);
    if (fd < 0)
        return krstandin::failWith(fromErrno(errno), INVALID_HANDLE_VALUE);
    SetLastError(ERROR_SUCCESS);
    return krstandin::insertHandle(std::make_shared<FileObject>(fd));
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

BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    KR_STANDIN_FAULT("GetFileInformationByHandle", FALSE);
    auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file || !lpFileInformation)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    struct stat st {};
    if (::fstat(file->fd, &st) != 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    BY_HANDLE_FILE_INFORMATION info{};
    // What the handle reached: a link is followed on the way, as CreateFileW follows it.
    info.dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // The device number as the volume's serial number, folded into its 32 bits.
    const auto device = static_cast<quint64>(st.st_dev);
    info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
    const auto size = static_cast<quint64>(st.st_size);
    info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    info.nFileSizeLow = static_cast<DWORD>(size);
    info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
    const auto index = static_cast<quint64>(st.st_ino);
    info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info.nFileIndexLow = static_cast<DWORD>(index);
    *lpFileInformation = info;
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
    return ::rmdir(name.constData()) == 0 ? TRUE : krstandin::failWith(fromErrno(errno), FALSE);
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
