// Files through Win32 handles, over the host's files. Windows' share modes have no
// counterpart here and are accepted as given, except that a file this process holds open is
// not moved or replaced (see isOpenInThisProcess), that a test can have another program
// hold a file without delete sharing (holdWithoutDeleteSharing), that a folder this process
// opens without delete sharing is neither renamed nor deleted by it, that a file opened
// sharing nothing keeps every other such open out, and is itself kept out by any handle open on
// the file, in any process, and that a hold written down
// by another process (FileHold, openholds.cpp) is met as Windows meets it. Holds of this process
// bind it alone: another program renames and swaps folders this one holds, as a junction made in
// place in an empty held folder reaches a program on Windows. A plain path is as long as a
// program that is not long-path aware may give (exceedsPathLimit).
#include <windows.h>
#include <winternl.h>

#include <QFile>
#include <QString>

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"

namespace {

using Identity = QPair<quint64, quint64>;

QBasicMutex g_heldMutex;
// Held by another program (holdWithoutDeleteSharing), each once, with the host path it was held
// by: a hold let go of after its file went (or was renamed) still ends, and leaves nothing to meet
// a new file that takes the old one's inode.
krstandin::Lasting<QHash<Identity, QByteArray>> g_held;
// Folders this process holds open without delete sharing: how many handles hold each.
krstandin::Lasting<QHash<Identity, int>> g_ownFolderHolds;
// The flags of FileDispositionInfoEx the simulated system knows (setDispositionFlagsKnown), and
// whether it ignores the others rather than refusing them.
std::atomic<DWORD> g_dispositionFlagsKnown{krstandin::kDispositionFlagsKnownByDefault};
std::atomic<bool> g_unknownDispositionFlagsIgnored{false};

// The attributes of a file besides read-only that the system keeps as they were set ("SetFileAttributesW
// function"), kept in an extended attribute of the host's file; the read-only one is its owner's write
// permission.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
const char kAttributesName[] = "user.kelvoranth.attributes";

DWORD keptAttributesOf(int fd)
{
    DWORD attributes = 0;
    if (::fgetxattr(fd, kAttributesName, &attributes, sizeof attributes) != ssize_t(sizeof attributes))
        return 0;
    return attributes & kKeptAttributes;
}

DWORD keptAttributesOf(const QByteArray &hostPath)
{
    DWORD attributes = 0;
    if (::lgetxattr(hostPath.constData(), kAttributesName, &attributes, sizeof attributes) !=
        ssize_t(sizeof attributes))
        return 0;
    return attributes & kKeptAttributes;
}

// A reparse point that names no other entry, kept in an extended attribute of the host's file
// or folder: its tag, and the attributes that come with it (FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
// while an online-only file's data is not on this machine).
struct Reparse {
    DWORD tag = 0;
    DWORD attributes = 0;
};
const char kReparseName[] = "user.kelvoranth.reparse";

Reparse reparseOf(int fd)
{
    Reparse reparse;
    if (::fgetxattr(fd, kReparseName, &reparse, sizeof reparse) != ssize_t(sizeof reparse))
        return Reparse();
    return reparse;
}

Reparse reparseOf(const QByteArray &hostPath)
{
    Reparse reparse;
    if (::lgetxattr(hostPath.constData(), kReparseName, &reparse, sizeof reparse) != ssize_t(sizeof reparse))
        return Reparse();
    return reparse;
}

// The attributes a reparse point adds to a file's or folder's own.
DWORD reparseAttributes(const Reparse &reparse)
{
    return reparse.tag ? (FILE_ATTRIBUTE_REPARSE_POINT | reparse.attributes) : 0;
}

bool storeReparse(const QByteArray &hostPath, const Reparse &reparse)
{
    struct stat st {};
    if (::lstat(hostPath.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return false;
    // The host lets only who may write a file change its extended attributes: writable meanwhile.
    const bool unlocked = !(st.st_mode & S_IWUSR) && ::chmod(hostPath.constData(), (st.st_mode | S_IWUSR) & 07777) == 0;
    const int stored = reparse.tag ? ::lsetxattr(hostPath.constData(), kReparseName, &reparse, sizeof reparse, 0)
                                   : ::lremovexattr(hostPath.constData(), kReparseName);
    const bool ok = stored == 0 || (!reparse.tag && errno == ENODATA);
    if (unlocked)
        ::chmod(hostPath.constData(), st.st_mode & 07777);
    return ok;
}

class FileObject : public krstandin::KernelObject
{
public:
    FileObject(int fd, DWORD access) : fd(fd), access(access) {}
    ~FileObject() override
    {
        if (holdsFolder) {
            QMutexLocker lock(&g_heldMutex);
            if (--(*g_ownFolderHolds)[folder] <= 0)
                g_ownFolderHolds->remove(folder);
        }
        if (originFolder >= 0)
            ::close(originFolder);
        ::close(fd);
    }
    const int fd;
    const DWORD access;
    // Opened on a folder without FILE_SHARE_DELETE: nobody deletes or renames it meanwhile.
    bool holdsFolder = false;
    Identity folder;
    // Where a handle-relative open found the entry (a descriptor of that folder, its own) and
    // its name there: a rename or delete through the handle acts on that entry, as Windows acts
    // on the handle's own, rather than on whatever the path the host reports for the
    // descriptor leads to by now.
    int originFolder = -1;
    QByteArray originName;
    // Opened by a name on the simulated C: drive ("C:\x", "\\?\C:\x", "\\.\C:\x", or below a
    // folder so opened): its final path names that drive, as Windows names it, not the host folder
    // that stands for it.
    bool onDriveC = false;
    // The first read of an online-only file's data fetches it; later reads find it here.
    bool fetched = false;
};

// True when `path` (as win32Name gives it, or the NT form) names something on the C: drive.
bool namesDriveC(QString path)
{
    if (path.startsWith(QLatin1String("\\\\?\\")) || path.startsWith(QLatin1String("\\\\.\\")) ||
        path.startsWith(QLatin1String("\\??\\")))
        path = path.mid(4);
    if (path.size() < 2 || path.at(1) != QLatin1Char(':') || !path.at(0).isLetter())
        return false;
    if (path.at(0).toUpper() == QLatin1Char('C'))
        return true;
    // A subst drive standing for a folder of C: names what lies there on C:, as the system does.
    const QString drive = krstandin::driveC();
    const QString folder = krstandin::mappedHostPath(path.left(2));
    return folder == drive || folder.startsWith(drive + QLatin1Char('/'));
}

Identity identityOf(const struct stat &st)
{
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino)};
}

// Everything held without delete sharing: by other programs and by this process's folder
// handles.
QSet<Identity> heldIdentities()
{
    QSet<Identity> held;
    for (const krstandin::OpenHold &hold : krstandin::openHolds())
        if (!hold.shareDelete)
            held.insert({hold.device, hold.inode});
    QMutexLocker lock(&g_heldMutex);
    for (auto it = g_held->cbegin(); it != g_held->cend(); ++it)
        held.insert(it.key());
    for (auto it = g_ownFolderHolds->cbegin(); it != g_ownFolderHolds->cend(); ++it)
        held.insert(it.key());
    return held;
}

// How other programs hold the entry open: letting it be deleted (its name then stays until they
// close it, unless the deletion asks for POSIX semantics), or as a running program's file, which
// the system does not delete.
struct SharedHolds {
    bool sharingDelete = false;
    bool runningImage = false;
};

SharedHolds sharedHolds(const struct stat &st)
{
    SharedHolds found;
    for (const krstandin::OpenHold &hold : krstandin::openHolds()) {
        if (hold.device != quint64(st.st_dev) || hold.inode != quint64(st.st_ino))
            continue;
        found.sharingDelete |= hold.shareDelete && !hold.runningImage;
        found.runningImage |= hold.runningImage;
    }
    return found;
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

// What the stand-in keeps of share modes for the file just opened as `object`: a folder
// opened without FILE_SHARE_DELETE, with a right to its contents, is held against renaming and
// deleting by this process ("CreateFileW function"); a file opened sharing nothing is locked, so
// that it meets ERROR_SHARING_VIOLATION while any other handle has the file open, in this process
// or another (a FileHold too), and that a second such open meets it while this one is open. A
// handle that shares the file only keeps such opens out; another sharing one after an exclusive
// one is not refused here, as it is on Windows. Share modes are weighed against read, write and
// delete access only (IoCheckShareAccess): a handle that asks for attributes alone keeps nobody
// out. False (the error set) when the file is held.
bool applySharing(FileObject &object, DWORD access, DWORD share)
{
    const bool sharing = access & (FILE_LIST_DIRECTORY | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                                   GENERIC_WRITE | GENERIC_ALL | DELETE);
    struct stat st {};
    if (!sharing || ::fstat(object.fd, &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode) && !(share & FILE_SHARE_DELETE)) {
        QMutexLocker lock(&g_heldMutex);
        object.holdsFolder = true;
        object.folder = identityOf(st);
        ++(*g_ownFolderHolds)[object.folder];
        return true;
    }
    if (!S_ISREG(st.st_mode))
        return true;
    int locked = -1;
    do {
        locked = ::flock(object.fd, (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && share == 0) {
        SetLastError(errno == EWOULDBLOCK ? DWORD(ERROR_SHARING_VIOLATION) : fromErrno(errno));
        return false;
    }
    return true;
}

// The host file a Win32 file function reaches by `name`: a plain name as the system normalises it;
// none for a device.
QByteArray hostName(LPCWSTR name)
{
    return krstandin::win32Name(name).host();
}

// A reserved device name names the device, not a file in its folder; the folder must be there all
// the same (ERROR_PATH_NOT_FOUND, as Wine answers). The null device is the only one this machine
// has.
DWORD deviceProblem(const krstandin::Win32Name &name)
{
    const QByteArray folder = name.deviceFolder();
    struct stat st {};
    if (!folder.isEmpty() && (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return ERROR_PATH_NOT_FOUND;
    return name.device.compare(QLatin1String("NUL"), Qt::CaseInsensitive) == 0 ? DWORD(ERROR_SUCCESS)
                                                                               : DWORD(ERROR_FILE_NOT_FOUND);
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
    const QByteArray name = QFile::encodeName(krstandin::hostPath(path));
    struct stat st {};
    const bool there = ::lstat(name.constData(), &st) == 0;
    QMutexLocker lock(&g_heldMutex);
    if (held) {
        if (there)
            g_held->insert(identityOf(st), name);
        return;
    }
    if (there)
        g_held->remove(identityOf(st));
    g_held->removeIf([&name](const QHash<Identity, QByteArray>::iterator it) { return it.value() == name; });
}

void krstandin::releaseHoldsWithoutDeleteSharing()
{
    QMutexLocker lock(&g_heldMutex);
    g_held->clear();
}

bool krstandin::setReparseTag(const QString &path, DWORD tag)
{
    return storeReparse(QFile::encodeName(krstandin::hostPath(path)), Reparse{tag, 0});
}

bool krstandin::makeCloudFolder(const QString &path)
{
    const QString folder = krstandin::hostPath(path);
    if (!setReparseTag(folder, IO_REPARSE_TAG_CLOUD_6))
        return false;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir() ? !makeCloudFolder(entry.absoluteFilePath())
                          : !setReparseTag(entry.absoluteFilePath(), IO_REPARSE_TAG_CLOUD_6))
            return false;
    }
    return true;
}

bool krstandin::makeOnlineOnly(const QString &path)
{
    const QByteArray name = QFile::encodeName(krstandin::hostPath(path));
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           storeReparse(name, Reparse{IO_REPARSE_TAG_CLOUD_6, FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS});
}

int krstandin::downloads()
{
    return static_cast<int>(krstandin::calls(QStringLiteral("RecallOnDataAccess")).size());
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
    if (!lpFileName || !*lpFileName || krstandin::exceedsPathLimit(lpFileName))
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    int flags = O_CLOEXEC;
    const bool read = dwDesiredAccess & (GENERIC_READ | GENERIC_ALL);
    // Append access alone writes at the end only, whatever the file position says.
    const bool appendOnly =
        (dwDesiredAccess & FILE_APPEND_DATA) && !(dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    const bool write = appendOnly || (dwDesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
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
    const krstandin::Win32Name target = krstandin::win32Name(lpFileName);
    if (!target.device.isEmpty()) {
        const DWORD problem = deviceProblem(target);
        if (problem != ERROR_SUCCESS)
            return krstandin::failWith(problem, INVALID_HANDLE_VALUE);
        const int device = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (device < 0)
            return krstandin::failWith(fromErrno(errno), INVALID_HANDLE_VALUE);
        SetLastError(ERROR_SUCCESS);
        return krstandin::insertHandle(std::make_shared<FileObject>(device, dwDesiredAccess));
    }
    const QByteArray name = target.host();
    if ((dwDesiredAccess & (DELETE | GENERIC_ALL)) && krstandin::isHeldWithoutDeleteSharing(name))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    // Not blocking: a pipe of the host is no file of Windows and is refused below, rather than
    // waited on for a writer.
    int fd = ::open(name.constData(), flags | O_NONBLOCK, 0600);
    // A symbolic link cannot be opened as itself for reading or writing here; as a handle to
    // the link alone it can.
    if (fd < 0 && errno == ELOOP && asItself && dwCreationDisposition == OPEN_EXISTING)
        fd = ::open(name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return krstandin::failWith(errno == ENXIO ? DWORD(ERROR_ACCESS_DENIED) : fromErrno(errno),
                                   INVALID_HANDLE_VALUE);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        ::close(fd);
        return krstandin::failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A file whose deletion waits for its holder to close it opens for nobody
    // (STATUS_DELETE_PENDING).
    if (::fstat(fd, &st) == 0 && krstandin::isDeletePending(st.st_dev, st.st_ino)) {
        ::close(fd);
        return krstandin::failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    auto object = std::make_shared<FileObject>(fd, dwDesiredAccess);
    object->onDriveC = namesDriveC(target.path);
    if (!applySharing(*object, dwDesiredAccess, dwShareMode))
        return INVALID_HANDLE_VALUE;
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
    if (!file->fetched && nNumberOfBytesToRead > 0) {
        // An online-only file's data is fetched by the first read: it is on this machine from then on.
        file->fetched = true;
        Reparse reparse = reparseOf(file->fd);
        if (reparse.attributes & FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS) {
            reparse.attributes &= ~DWORD(FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS);
            storeReparse(pathOf(file->fd), reparse);
            krstandin::recordCall(QStringLiteral("RecallOnDataAccess"),
                                  {{QStringLiteral("path"), QFile::decodeName(pathOf(file->fd))}});
        }
    }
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

BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                             DWORD dwMoveMethod)
{
    auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    const int whence = dwMoveMethod == FILE_BEGIN ? SEEK_SET : dwMoveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    const off_t moved = ::lseek(file->fd, static_cast<off_t>(liDistanceToMove.QuadPart), whence);
    if (moved < 0)
        return krstandin::failWith(ERROR_NEGATIVE_SEEK, FALSE);
    if (lpNewFilePointer)
        lpNewFilePointer->QuadPart = moved;
    return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR lpFileName)
{
    KR_STANDIN_FAULT("DeleteFileW", FALSE);
    if (!lpFileName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (krstandin::exceedsPathLimit(lpFileName))
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
    // A device is no file to delete (ERROR_INVALID_PARAMETER, as Wine answers).
    const krstandin::Win32Name target = krstandin::win32Name(lpFileName);
    if (!target.device.isEmpty())
        return krstandin::failWith(deviceProblem(target) == ERROR_PATH_NOT_FOUND ? DWORD(ERROR_PATH_NOT_FOUND)
                                                                                 : DWORD(ERROR_INVALID_PARAMETER),
                                   FALSE);
    const QByteArray name = target.host();
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    if (krstandin::isHeldWithoutDeleteSharing(name))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    if (krstandin::isDeletePending(st.st_dev, st.st_ino))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    // DeleteFileW marks the file for deletion at its last close.
    const SharedHolds holds = sharedHolds(st);
    if (holds.runningImage)
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    if (holds.sharingDelete) {
        krstandin::setDeletePending(st.st_dev, st.st_ino, name);
        return TRUE;
    }
    return ::unlink(name.constData()) == 0 ? TRUE : krstandin::failWith(fromErrno(errno), FALSE);
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName)
{
    KR_STANDIN_FAULT("RemoveDirectoryW", FALSE);
    if (!lpPathName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (krstandin::exceedsPathLimit(lpPathName))
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
    if (!krstandin::win32Name(lpPathName).device.isEmpty())
        return krstandin::failWith(ERROR_DIRECTORY, FALSE);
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
    // A folder's plain path leaves room for an 8.3 name below it ("Maximum Path Length Limitation").
    if (!lpPathName || !*lpPathName || krstandin::exceedsPathLimit(lpPathName, MAX_PATH - 12))
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
    // A device's name is taken by the device.
    if (!krstandin::win32Name(lpPathName).device.isEmpty())
        return krstandin::failWith(ERROR_ALREADY_EXISTS, FALSE);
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
    if (krstandin::exceedsPathLimit(lpFileName))
        return krstandin::failWith(ERROR_FILENAME_EXCED_RANGE, INVALID_FILE_ATTRIBUTES);
    const krstandin::Win32Name target = krstandin::win32Name(lpFileName);
    if (!target.device.isEmpty()) {
        // What Wine answers for a device in a folder that is there.
        if (deviceProblem(target) == ERROR_PATH_NOT_FOUND)
            return krstandin::failWith(ERROR_PATH_NOT_FOUND, INVALID_FILE_ATTRIBUTES);
        return FILE_ATTRIBUTE_ARCHIVE;
    }
    struct stat st {};
    if (!lpFileName || ::lstat(target.host().constData(), &st) != 0)
        return krstandin::failWith(fromErrno(errno), INVALID_FILE_ATTRIBUTES);
    if (krstandin::isDeletePending(st.st_dev, st.st_ino))
        return krstandin::failWith(ERROR_ACCESS_DENIED, INVALID_FILE_ATTRIBUTES);
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.st_mode))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
        attributes |= keptAttributesOf(target.host()) | reparseAttributes(reparseOf(target.host()));
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL WINAPI ReplaceFileW(LPCWSTR lpReplacedFileName, LPCWSTR lpReplacementFileName, LPCWSTR lpBackupFileName, DWORD,
                         LPVOID, LPVOID)
{
    KR_STANDIN_FAULT("ReplaceFileW", FALSE);
    if (!lpReplacedFileName || !*lpReplacedFileName || !lpReplacementFileName || !*lpReplacementFileName)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (krstandin::exceedsPathLimit(lpReplacedFileName) || krstandin::exceedsPathLimit(lpReplacementFileName) ||
        krstandin::exceedsPathLimit(lpBackupFileName))
        return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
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
    // A device has no such information (ERROR_INVALID_PARAMETER, as Wine answers).
    if (S_ISCHR(st.st_mode))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    BY_HANDLE_FILE_INFORMATION information{};
    if (S_ISDIR(st.st_mode))
        information.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(st.st_mode))
        information.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (!(st.st_mode & S_IWUSR))
        information.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    information.dwFileAttributes |= keptAttributesOf(file->fd) | reparseAttributes(reparseOf(file->fd));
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

BOOL WINAPI GetFileInformationByHandleEx(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                         LPVOID lpFileInformation, DWORD dwBufferSize)
{
    KR_STANDIN_FAULT("GetFileInformationByHandleEx", FALSE);
    if (FileInformationClass != FileAttributeTagInfo || !lpFileInformation ||
        dwBufferSize < sizeof(FILE_ATTRIBUTE_TAG_INFO))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(hFile, &information))
        return FALSE;
    const auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    struct stat st {};
    if (!file || ::fstat(file->fd, &st) != 0)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    tag.FileAttributes = information.dwFileAttributes;
    if (S_ISLNK(st.st_mode)) {
        // A link to a folder stands for a junction, any other for a symbolic link.
        struct stat target {};
        const bool folder = ::stat(pathOf(file->fd).constData(), &target) == 0 && S_ISDIR(target.st_mode);
        tag.ReparseTag = folder ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
    } else {
        tag.ReparseTag = reparseOf(file->fd).tag;
    }
    *static_cast<FILE_ATTRIBUTE_TAG_INFO *>(lpFileInformation) = tag;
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
    // Opened through a mapped drive, the system names the share, not the drive; opened by a C:
    // name, the file is named on C:.
    QString name = QFile::decodeName(path);
    const QString share = krstandin::sharePathOf(name);
    const QString drive = krstandin::driveC();
    if (share.isEmpty() && file->onDriveC && (name == drive || name.startsWith(drive + QLatin1Char('/'))))
        name = QStringLiteral("C:") + (name == drive ? QStringLiteral("/") : name.mid(drive.size()));
    const std::wstring text =
        (share.isEmpty() ? QStringLiteral("\\\\?\\") + name : QStringLiteral("\\\\?\\UNC\\") + share.mid(2))
            .toStdWString();
    if (!lpszFilePath || cchFilePath <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), lpszFilePath);
    lpszFilePath[text.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

namespace {

// The folder and name under which the entry the handle is open on lies now, checked to be that
// very entry: where a handle-relative open found it when it is still there, else where the
// host's path of the descriptor says. `folder` is then a descriptor of the caller's to close.
// The host has no rename or delete by descriptor; the entry is looked at right before the act.
bool locateEntry(const FileObject &file, int *folder, QByteArray *name, struct stat *opened)
{
    if (::fstat(file.fd, opened) != 0)
        return false;
    const auto isIt = [opened](int at, const QByteArray &entry) {
        struct stat named {};
        return ::fstatat(at, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened->st_dev &&
               named.st_ino == opened->st_ino;
    };
    if (file.originFolder >= 0 && isIt(file.originFolder, file.originName)) {
        *folder = ::fcntl(file.originFolder, F_DUPFD_CLOEXEC, 0);
        *name = file.originName;
        return *folder >= 0;
    }
    const QByteArray path = pathOf(file.fd);
    if (path.isEmpty())
        return false;
    const int slash = path.lastIndexOf('/');
    const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
    *name = path.mid(slash + 1);
    *folder = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (*folder < 0)
        return false;
    if (isIt(*folder, *name))
        return true;
    ::close(*folder);
    *folder = -1;
    return false;
}

// FileDispositionInfo and FileDispositionInfoEx (`flags`): the entry the handle is open on goes,
// whatever its path leads to now; the object found under the name it has now must be that very one.
BOOL deleteOpenFile(const FileObject &file, DWORD flags)
{
    if (!(flags & FILE_DISPOSITION_FLAG_DELETE))
        return TRUE;
    struct stat st {};
    int folder = -1;
    QByteArray name;
    if (!locateEntry(file, &folder, &name, &st))
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    DWORD fault = 0;
    if (S_ISDIR(st.st_mode) && krstandin::takeNarrowFault("SetFileInformationByHandle/DeleteFolder", &fault)) {
        ::close(folder);
        return krstandin::failWith(fault, FALSE);
    }
    const SharedHolds holds = sharedHolds(st);
    int error = 0;
    if (heldIdentities().contains(identityOf(st)))
        error = -1;
    // As on Windows, a read-only file is not deleted unless asked to ignore the attribute, nor a
    // running program's file (STATUS_CANNOT_DELETE).
    else if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR) &&
             !(flags & FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE))
        error = EACCES;
    else if (holds.runningImage)
        error = EACCES;
    // Without POSIX semantics the name goes with the last handle ("FILE_DISPOSITION_INFORMATION_EX
    // structure"): while another program keeps the file open, it stays.
    else if (!S_ISDIR(st.st_mode) && !(flags & FILE_DISPOSITION_FLAG_POSIX_SEMANTICS) && holds.sharingDelete) {
        ::close(folder);
        krstandin::setDeletePending(st.st_dev, st.st_ino, pathOf(file.fd));
        return TRUE;
    } else if (::unlinkat(folder, name.constData(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
        error = errno;
    ::close(folder);
    if (error == -1)
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    if (error == ENOTEMPTY || error == EEXIST)
        return krstandin::failWith(ERROR_DIR_NOT_EMPTY, FALSE);
    if (error != 0)
        return krstandin::failWith(fromErrno(error), FALSE);
    return TRUE;
}

// True when this process holds the file `st` names open, other than through `except`: Windows
// replaces no file that an open handle holds without delete sharing (see isOpenInThisProcess).
bool openElsewhereInThisProcess(const struct stat &st, int except)
{
    const QStringList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &descriptor : descriptors) {
        bool ok = false;
        const int fd = descriptor.toInt(&ok);
        struct stat held {};
        if (ok && fd != except && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_dev == st.st_dev &&
            held.st_ino == st.st_ino)
            return true;
    }
    return false;
}

// FileBasicInfo: the read-only attribute as its owner's write permission, the others it keeps beside
// it; times are left as they are. The handle needs FILE_WRITE_ATTRIBUTES.
BOOL setBasicInformation(const FileObject &file, LPVOID information, DWORD size)
{
    if (!information || size < sizeof(FILE_BASIC_INFO))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!(file.access & (FILE_WRITE_ATTRIBUTES | GENERIC_WRITE | GENERIC_ALL)))
        return krstandin::failWith(ERROR_ACCESS_DENIED, FALSE);
    const DWORD attributes = static_cast<const FILE_BASIC_INFO *>(information)->FileAttributes;
    if (attributes == 0)
        return TRUE;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    const mode_t mode =
        (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | mode_t(S_IWUSR));
    // The host lets only who may write a file change its extended attributes: writable meanwhile.
    const DWORD kept = attributes & kKeptAttributes;
    if (kept != keptAttributesOf(file.fd)) {
        const bool unlocked = !(st.st_mode & S_IWUSR) && ::fchmod(file.fd, (st.st_mode | S_IWUSR) & 07777) == 0;
        const int stored = kept != 0 ? ::fsetxattr(file.fd, kAttributesName, &kept, sizeof kept, 0)
                                     : ::fremovexattr(file.fd, kAttributesName);
        const int storeError = errno;
        if (unlocked)
            ::fchmod(file.fd, st.st_mode & 07777);
        if (stored != 0 && !(kept == 0 && storeError == ENODATA))
            return krstandin::failWith(fromErrno(storeError), FALSE);
    }
    if ((mode & 07777) != (st.st_mode & 07777) && ::fchmod(file.fd, mode & 07777) != 0)
        return krstandin::failWith(fromErrno(errno), FALSE);
    return TRUE;
}

// `relative`: a name under RootDirectory may be given (the native call), else only a full path.
BOOL renameOpenFile(FileObject &file, LPVOID information, DWORD size, bool relative)
{
    if (!information || size < sizeof(FILE_RENAME_INFO))
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const auto *rename = static_cast<const FILE_RENAME_INFO *>(information);
    if (rename->RootDirectory && !relative)
        return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
    const size_t units = rename->FileNameLength / sizeof(WCHAR);
    if (units == 0 || offsetof(FILE_RENAME_INFO, FileName) + rename->FileNameLength > size)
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
        const std::wstring wide = target.toStdWString();
        if (krstandin::exceedsPathLimit(wide.c_str()))
            return krstandin::failWith(ERROR_PATH_NOT_FOUND, FALSE);
        targetName = krstandin::win32Name(target).host();
    }
    // The renaming handle has delete access; another program's hold without delete sharing
    // would have refused it, and a folder with such a file inside is not renamed either.
    const QByteArray source = pathOf(file.fd);
    if (source.isEmpty())
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    if (krstandin::isHeldWithoutDeleteSharing(source, true))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    // A file put in the place of another must be free to go: not held without delete sharing,
    // neither by another program nor by an open of this process.
    struct stat replaced {};
    if (rename->ReplaceIfExists &&
        ::fstatat(targetFolder, targetName.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        (heldIdentities().contains(identityOf(replaced)) ||
         (S_ISREG(replaced.st_mode) && openElsewhereInThisProcess(replaced, file.fd))))
        return krstandin::failWith(ERROR_SHARING_VIOLATION, FALSE);
    struct stat st {};
    int folder = -1;
    QByteArray name;
    if (!locateEntry(file, &folder, &name, &st))
        return krstandin::failWith(ERROR_FILE_NOT_FOUND, FALSE);
    const unsigned flags = rename->ReplaceIfExists ? 0u : unsigned(RENAME_NOREPLACE);
    const int renamed = ::renameat2(folder, name.constData(), targetFolder, targetName.constData(), flags);
    const int error = errno;
    ::close(folder);
    if (renamed != 0) {
        return krstandin::failWith(error == EEXIST  ? DWORD(ERROR_ALREADY_EXISTS)
                                   : error == EXDEV ? DWORD(ERROR_NOT_SAME_DEVICE)
                                                    : fromErrno(error),
                                   FALSE);
    }
    // From now on the entry lies under its new name.
    if (file.originFolder >= 0)
        ::close(file.originFolder);
    file.originFolder = targetFolder == AT_FDCWD ? -1 : ::fcntl(targetFolder, F_DUPFD_CLOEXEC, 0);
    file.originName = targetName;
    return TRUE;
}

} // namespace

void krstandin::setDispositionFlagsKnown(DWORD flags, UnknownDispositionFlags unknown)
{
    g_dispositionFlagsKnown.store(flags);
    g_unknownDispositionFlagsIgnored.store(unknown == UnknownDispositionFlags::Ignored);
}

BOOL WINAPI SetFileInformationByHandle(HANDLE hFile, FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                       LPVOID lpFileInformation, DWORD dwBufferSize)
{
    KR_STANDIN_FAULT("SetFileInformationByHandle", FALSE);
    const auto file = krstandin::lookupHandleAs<FileObject>(hFile);
    if (!file)
        return krstandin::failWith(ERROR_INVALID_HANDLE, FALSE);
    if (FileInformationClass == FileDispositionInfo) {
        if (!lpFileInformation || dwBufferSize < sizeof(FILE_DISPOSITION_INFO))
            return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
        const bool deleteFile = static_cast<const FILE_DISPOSITION_INFO *>(lpFileInformation)->DeleteFile;
        return deleteOpenFile(*file, deleteFile ? FILE_DISPOSITION_FLAG_DELETE : 0);
    }
    if (FileInformationClass == FileDispositionInfoEx) {
        // A system that does not know the class or a flag refuses it (STATUS_INVALID_INFO_CLASS,
        // STATUS_INVALID_PARAMETER).
        const DWORD known = g_dispositionFlagsKnown.load();
        if (!lpFileInformation || dwBufferSize < sizeof(FILE_DISPOSITION_INFO_EX) || known == 0)
            return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
        const DWORD flags = static_cast<const FILE_DISPOSITION_INFO_EX *>(lpFileInformation)->Flags;
        if ((flags & ~known) && !g_unknownDispositionFlagsIgnored.load())
            return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
        return deleteOpenFile(*file, flags & known);
    }
    if (FileInformationClass == FileBasicInfo)
        return setBasicInformation(*file, lpFileInformation, dwBufferSize);
    if (FileInformationClass == FileRenameInfo)
        return renameOpenFile(*file, lpFileInformation, dwBufferSize, false);
    return krstandin::failWith(ERROR_INVALID_PARAMETER, FALSE);
}

// --- The native open ------------------------------------------------------------------------

namespace {

// NTSTATUS values as documented ("NTSTATUS Values"), with the Win32 error each stands for
// ("RtlNtStatusToDosError function"); a fault armed with a Win32 error is returned as the first
// status that stands for it.
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS status(quint32 value)
{
    return static_cast<NTSTATUS>(value);
}
const NTSTATUS kUnsuccessful = status(0xC0000001u);
const NTSTATUS kInvalidHandle = status(0xC0000008u);
const NTSTATUS kInvalidParameter = status(0xC000000Du);
const NTSTATUS kAccessDenied = status(0xC0000022u);
const NTSTATUS kNameInvalid = status(0xC0000033u);
const NTSTATUS kNameNotFound = status(0xC0000034u);
const NTSTATUS kNameCollision = status(0xC0000035u);
const NTSTATUS kPathNotFound = status(0xC000003Au);
const NTSTATUS kSharingViolation = status(0xC0000043u);
const NTSTATUS kDeletePending = status(0xC0000056u);
const NTSTATUS kDiskFull = status(0xC000007Fu);
const NTSTATUS kFileIsADirectory = status(0xC00000BAu);
const NTSTATUS kNotADirectory = status(0xC0000103u);
const NTSTATUS kNotSameDevice = status(0xC00000D4u);

struct StatusError {
    NTSTATUS status;
    DWORD error;
};
const StatusError kStatusErrors[] = {
    {kUnsuccessful, ERROR_GEN_FAILURE},           {kInvalidHandle, ERROR_INVALID_HANDLE},
    {kInvalidParameter, ERROR_INVALID_PARAMETER}, {kAccessDenied, ERROR_ACCESS_DENIED},
    {kNameInvalid, ERROR_INVALID_NAME},           {kNameNotFound, ERROR_FILE_NOT_FOUND},
    {kNameCollision, ERROR_ALREADY_EXISTS},       {kPathNotFound, ERROR_PATH_NOT_FOUND},
    {kSharingViolation, ERROR_SHARING_VIOLATION}, {kDiskFull, ERROR_DISK_FULL},
    {kFileIsADirectory, ERROR_ACCESS_DENIED},     {kNotADirectory, ERROR_DIRECTORY},
    {kDeletePending, ERROR_ACCESS_DENIED},        {kNotSameDevice, ERROR_NOT_SAME_DEVICE},
};

NTSTATUS statusOfError(DWORD error)
{
    for (const StatusError &pair : kStatusErrors) {
        if (pair.error == error)
            return pair.status;
    }
    return kUnsuccessful;
}

NTSTATUS statusOfErrno(int error)
{
    switch (error) {
    case ENOENT:
        return kNameNotFound;
    case ENOTDIR:
        return kPathNotFound;
    case EEXIST:
        return kNameCollision;
    case EISDIR:
        return kFileIsADirectory;
    case EACCES:
    case EPERM:
    case ELOOP:
        return kAccessDenied;
    case ENOSPC:
        return kDiskFull;
    case ENAMETOOLONG:
    case EINVAL:
        return kNameInvalid;
    default:
        return kUnsuccessful;
    }
}

} // namespace

ULONG NTAPI RtlNtStatusToDosError(NTSTATUS Status)
{
    if (Status == kStatusSuccess)
        return ERROR_SUCCESS;
    for (const StatusError &pair : kStatusErrors) {
        if (pair.status == Status)
            return pair.error;
    }
    // What the system answers for a status it has no Win32 error for.
    return ERROR_MR_MID_NOT_FOUND;
}

NTSTATUS NTAPI NtSetInformationFile(HANDLE FileHandle, PIO_STATUS_BLOCK IoStatusBlock, PVOID FileInformation,
                                    ULONG Length, FILE_INFORMATION_CLASS FileInformationClass)
{
    DWORD fault = 0;
    if (krstandin::takeFault("NtSetInformationFile", &fault))
        return statusOfError(fault);
    if (!IoStatusBlock || FileInformationClass != FileRenameInformation)
        return kInvalidParameter;
    const auto file = krstandin::lookupHandleAs<FileObject>(FileHandle);
    if (!file)
        return kInvalidHandle;
    static_assert(sizeof(FILE_RENAME_INFORMATION) == sizeof(FILE_RENAME_INFO), "one layout for both calls");
    if (!renameOpenFile(*file, FileInformation, Length, true))
        return statusOfError(GetLastError());
    IoStatusBlock->Status = kStatusSuccess;
    IoStatusBlock->Information = 0;
    return kStatusSuccess;
}

NTSTATUS NTAPI NtCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,
                            PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER, ULONG, ULONG ShareAccess,
                            ULONG CreateDisposition, ULONG CreateOptions, PVOID, ULONG)
{
    DWORD fault = 0;
    if (krstandin::takeFault("NtCreateFile", &fault))
        return statusOfError(fault);
    if (!FileHandle || !IoStatusBlock || !ObjectAttributes || !ObjectAttributes->ObjectName ||
        !ObjectAttributes->ObjectName->Buffer || CreateDisposition > FILE_OVERWRITE_IF ||
        ((CreateOptions & FILE_DIRECTORY_FILE) && (CreateOptions & FILE_NON_DIRECTORY_FILE)))
        return kInvalidParameter;
    const UNICODE_STRING &objectName = *ObjectAttributes->ObjectName;
    const QString text =
        QString::fromWCharArray(objectName.Buffer, static_cast<int>(objectName.Length / sizeof(WCHAR)));
    int root = AT_FDCWD;
    QByteArray name;
    if (ObjectAttributes->RootDirectory) {
        root = krstandin::hostFileDescriptor(ObjectAttributes->RootDirectory);
        if (root < 0)
            return kInvalidHandle;
        if (text.isEmpty() || text.startsWith(QLatin1Char('\\')))
            return kNameInvalid;
        // Names below the folder are separated as on Windows.
        name = QFile::encodeName(QString(text).replace(QLatin1Char('\\'), QLatin1Char('/')));
    } else {
        if (!text.startsWith(QLatin1String("\\??\\")))
            return kNameInvalid;
        name = QFile::encodeName(krstandin::hostPath(text.mid(4)));
    }

    const bool directory = CreateOptions & FILE_DIRECTORY_FILE;
    const bool asItself = CreateOptions & FILE_OPEN_REPARSE_POINT;
    const bool appendOnly =
        (DesiredAccess & FILE_APPEND_DATA) && !(DesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    const bool write = !directory && (appendOnly || (DesiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)));
    const bool read = DesiredAccess & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    if (appendOnly)
        flags |= O_APPEND;
    if (directory)
        flags |= O_DIRECTORY;
    if (asItself)
        flags |= O_NOFOLLOW;
    const bool mayCreate = CreateDisposition != FILE_OPEN && CreateDisposition != FILE_OVERWRITE;
    const bool mustCreate = CreateDisposition == FILE_CREATE;
    const bool truncate = CreateDisposition == FILE_SUPERSEDE || CreateDisposition == FILE_OVERWRITE ||
                          CreateDisposition == FILE_OVERWRITE_IF;

    int fd = -1;
    bool created = false;
    int error = 0;
    // Made new when the name is free, else opened: what the open did is told apart, and a name
    // taken by a link is opened as the link (with FILE_OPEN_REPARSE_POINT), never followed.
    for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
        if (mayCreate) {
            if (directory) {
                if (::mkdirat(root, name.constData(), 0700) == 0) {
                    created = true;
                } else if (errno != EEXIST) {
                    error = errno;
                    break;
                }
            } else {
                fd = ::openat(root, name.constData(), (flags & ~O_DIRECTORY) | O_CREAT | O_EXCL, 0600);
                if (fd >= 0) {
                    created = true;
                    break;
                }
                if (errno != EEXIST) {
                    error = errno;
                    break;
                }
            }
            if (mustCreate && !created) {
                error = EEXIST;
                break;
            }
        }
        fd = ::openat(root, name.constData(), flags | (truncate && !created ? O_TRUNC : 0));
        if (fd >= 0)
            break;
        error = errno;
        if ((error == ELOOP || error == ENOTDIR) && asItself) {
            // A link under the name: a handle on the link itself. What is under the name is
            // looked up once for it; should that be no link any more (another program swapped
            // it back meanwhile), the open is tried again, as one lookup on Windows finds either.
            fd = ::openat(root, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat named {};
            if (fd >= 0 && ::fstat(fd, &named) == 0 && S_ISLNK(named.st_mode))
                break;
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
                if (!S_ISDIR(named.st_mode) && directory) {
                    error = ENOTDIR;
                    break;
                }
                continue;
            }
            error = errno;
        }
        // Gone between the two looks: looked at again.
        if (error != ENOENT || !mayCreate)
            break;
    }
    if (fd < 0)
        return error == ENOTDIR && directory ? kNotADirectory : statusOfErrno(error);

    auto object = std::make_shared<FileObject>(fd, DesiredAccess);
    if (ObjectAttributes->RootDirectory) {
        const auto folder = krstandin::lookupHandleAs<FileObject>(ObjectAttributes->RootDirectory);
        object->onDriveC = folder && folder->onDriveC;
    } else {
        object->onDriveC = namesDriveC(text);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return statusOfErrno(errno);
    // A file whose deletion waits for its holder to close it opens for nobody.
    if (krstandin::isDeletePending(st.st_dev, st.st_ino))
        return kDeletePending;
    if ((CreateOptions & FILE_NON_DIRECTORY_FILE) && S_ISDIR(st.st_mode))
        return kFileIsADirectory;
    // Delete access is refused while the file is held without delete sharing, by another
    // program or by a folder handle of this process.
    if ((DesiredAccess & (DELETE | GENERIC_ALL)) && heldIdentities().contains(identityOf(st)))
        return kSharingViolation;
    if (!applySharing(*object, DesiredAccess, ShareAccess))
        return statusOfError(GetLastError());
    if (root != AT_FDCWD) {
        object->originFolder = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
        object->originName = name;
    }
    IoStatusBlock->Status = kStatusSuccess;
    IoStatusBlock->Information = created ? FILE_CREATED : FILE_OPENED;
    *FileHandle = krstandin::insertHandle(std::move(object));
    return kStatusSuccess;
}
