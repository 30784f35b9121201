// Processes over /proc: Tool Help snapshots, process handles (waitable through a pidfd),
// image paths, times, memory counters, exit codes, and ending the user's own processes.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"
#include "process.h"

#ifndef SYS_pidfd_open
// Only the call number is supplied here, for system headers that lack the name. A running kernel
// without the call makes it fail, and openPidfd() then returns -1.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

namespace krstandin {

namespace {

// 134774 days of 86400 seconds give 11644473600 s, times 10000000 units of 100 ns per second.
constexpr quint64 kEpochDifference100ns = 116444736000000000ULL; // 1601-01-01 to 1970-01-01

// Reads until end of file instead of asking for a size first, because /proc files report a size of
// 0. A file that cannot be opened gives an empty array, so callers treat empty as "not readable".
QByteArray readSmallFile(const QByteArray &path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal handler may interrupt the read before any byte has arrived; that is neither an
        // error nor the end of the file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.append(buffer, static_cast<int>(n));
    }
    ::close(fd);
    return data;
}

// With pid 42 and leaf "stat" this gives "/proc/42/stat". An empty leaf gives "/proc/42/", the
// directory itself, which ownerOf() relies on.
QByteArray procPath(pid_t pid, const char *leaf)
{
    return "/proc/" + QByteArray::number(pid) + '/' + leaf;
}

} // namespace

// On failure errno is left as the kernel set it: openProcessObject() reads it to tell a missing
// process (ESRCH) from a kernel that has no pidfds. The caller owns the descriptor.
int openPidfd(pid_t pid)
{
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
}

// A pidfd becomes readable when its process ends, even before the parent has reaped it. A timeout
// of 0 only looks, and a negative one waits without limit. A poll error other than an interruption
// reads as "not ended".
bool pidfdSignalled(int pidfd, int timeoutMs)
{
    pollfd entry{pidfd, POLLIN, 0};
    for (;;) {
        const int n = ::poll(&entry, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

namespace {

// Exit codes given to TerminateProcess, so every handle of that process reports them.
std::mutex g_exitMutex;
// Keyed by PID and start ticks together, so a later process that gets the same PID does not
// inherit the code. Hold g_exitMutex for each access.
krstandin::Lasting<QHash<QPair<qint64, quint64>, DWORD>> g_exitCodes;

// The owner of the /proc/<pid> directory stands for the owner of the process. The value -1 means
// there is no such process; it matches no real user, so comparisons with geteuid() fail as they
// should.
uid_t ownerOf(pid_t pid)
{
    struct stat info {};
    if (::stat(procPath(pid, "").constData(), &info) != 0)
        return static_cast<uid_t>(-1);
    return info.st_uid;
}

// Climbs the parent links from pid. If this process is 100, its child 200 and that one's child
// 300, then 300 leads to 200, whose parent is 100: true. The climb ends with false at PID 1 or at
// a process that cannot be read, and the depth limit keeps it finite if links change on the way. A
// process whose parent has died hangs under another parent and may no longer count as a
// descendant.
bool isDescendantOfThisProcess(pid_t pid)
{
    const pid_t self = ::getpid();
    for (int depth = 0; depth < 512 && pid > 1; ++depth) {
        ProcStat stat;
        if (!readProcStat(pid, &stat))
            return false;
        if (static_cast<pid_t>(stat.parentPid) == self)
            return true;
        pid = static_cast<pid_t>(stat.parentPid);
    }
    return false;
}

} // namespace

// A process that has already gone has the owner -1 and is refused by the second test. For an
// ordinary user the matching owner is enough; the descent from this process is looked up only when
// the effective user is root.
bool mayEnd(pid_t pid)
{
    if (pid <= 1)
        return false;
    if (ownerOf(pid) != ::geteuid())
        return false;
    return ::geteuid() != 0 || isDescendantOfThisProcess(pid);
}

namespace {

// If the drive is "/x/c", then "/x/c/Tools/a.exe" becomes "C:\Tools\a.exe". The slash in the
// prefix test keeps a sibling such as "/x/c2/a.exe" out. An empty result means the path is not
// under the drive, and callers then keep the host path.
QString windowsFormUnderDriveC(const QString &hostPath)
{
    const QString drive = driveC();
    if (hostPath.startsWith(drive + QLatin1Char('/')))
        return QStringLiteral("C:") + QString(hostPath.mid(drive.size())).replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QString();
}

// Nice values run against Windows priorities: a higher nice means a lower priority. The tests go
// from high to low, so the first match decides: 10 gives 6, 0 gives 8, -5 fails "nice > -5" and
// gives 10, and -15 gives 13.
LONG priorityClassBase(long nice)
{
    if (nice >= 15)
        return 4; // idle
    if (nice >= 5)
        return 6; // below normal
    if (nice > -5)
        return 8; // normal
    if (nice > -15)
        return 10; // above normal
    return 13;     // high
}

// The list is filled before the handle exists and stays fixed afterwards; only the cursor "next"
// moves. It belongs to the snapshot, not to a caller, so threads that share the handle share one
// walk, and the mutex guards it.
class SnapshotObject : public KernelObject
{
public:
    std::vector<PROCESSENTRY32W> entries;
    std::mutex mutex;
    size_t next = 0;
};

// Capacity counts the terminator and must be at least 1. With MAX_PATH (260) up to 259 characters
// are kept, and a longer name is cut rather than refused.
void copyName(const QString &name, WCHAR *target, size_t capacity)
{
    const std::wstring wide = name.toStdWString();
    const size_t n = std::min(wide.size(), capacity - 1);
    std::copy_n(wide.data(), n, target);
    target[n] = L'\0';
}

// Does the work of both Process32FirstW and Process32NextW; "first" only rewinds the cursor before
// the same copy.
BOOL copyEntry(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first)
{
    auto object = lookupHandleAs<SnapshotObject>(snapshot);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W))
        return failWith(ERROR_BAD_LENGTH, FALSE);
    std::lock_guard<std::mutex> lock(object->mutex);
    if (first)
        object->next = 0;
    // The cursor stays at the end and the caller's entry is untouched, so further Next calls keep
    // reporting the end until a First call rewinds. An empty snapshot ends here on its first call.
    if (object->next >= object->entries.size())
        return failWith(ERROR_NO_MORE_FILES, FALSE);
    // The stored entry carries its own dwSize; the caller's value is put back after the copy
    // because it describes the caller's buffer.
    const DWORD size = entry->dwSize;
    *entry = object->entries[object->next++];
    entry->dwSize = size;
    return TRUE;
}

} // namespace

// Fills *out only after the whole line has passed its checks, so a false return leaves it
// unchanged. False mostly means that the process has ended, which callers must expect at any time.
bool readProcStat(pid_t pid, ProcStat *out)
{
    const QByteArray data = readSmallFile(procPath(pid, "stat"));
    // The command name sits in parentheses and may itself contain ')' and spaces.
    const int open = data.indexOf('(');
    // Searching from the end finds the real closing bracket: in "42 (a) b) S 1 ..." the name is
    // "a) b" and the fields start at "S".
    const int close = data.lastIndexOf(')');
    if (open < 0 || close < open)
        return false;
    // Skips the bracket and the space after it, so that the state letter becomes fields[0].
    const QList<QByteArray> fields = data.mid(close + 2).trimmed().split(' ');
    // The highest index used below is 19, the start time (field 22).
    if (fields.size() < 20)
        return false;
    // fields[0] is field 3 of proc(5), so field n is fields[n - 3].
    out->comm = QString::fromUtf8(data.mid(open + 1, close - open - 1));
    out->state = fields[0].isEmpty() ? '?' : fields[0].at(0);
    out->parentPid = fields[1].toUInt();
    // Fields 10 and 12 are the process's own faults. Fields 11 and 13, which count those of its
    // reaped children, are skipped.
    out->minorFaults = fields[7].toULongLong();
    out->majorFaults = fields[9].toULongLong();
    out->userTicks = fields[11].toULongLong();
    out->kernelTicks = fields[12].toULongLong();
    out->nice = fields[16].toLong();
    out->threads = fields[17].toLong();
    out->startTicks = fields[19].toULongLong();
    return true;
}

// Resolves /proc/<pid>/exe and turns it into the Windows form where it lies under the C: drive.
// Only the recorder needs more: many program names link to that one binary, so its name has to
// come from argv[0]. *error is written only on failure, and may be null.
QString processImagePath(pid_t pid, DWORD *error)
{
    char buffer[4096];
    // readlink() adds no terminator, so the length it returns is what bounds the string below.
    const ssize_t n = ::readlink(procPath(pid, "exe").constData(), buffer, sizeof buffer - 1);
    if (n <= 0) {
        if (error)
            *error = (errno == EACCES || errno == EPERM) ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
        return QString();
    }
    QString exe = QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
    // A replaced or deleted executable still names its old path.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    // The recorder itself, started through a link of another name: its name is the one it was
    // started under, which argv[0] keeps.
    if (!exe.endsWith(QLatin1String("/kr-standin-recorder"))) {
        // Any other program is fully named by its link target, so its arguments are not read.
        const QString windowsForm = windowsFormUnderDriveC(exe);
        return windowsForm.isEmpty() ? exe : windowsForm;
    }
    // Right after exec the new image is in place a moment before its arguments are: a
    // parent told "started" may look inside that window.
    QByteArray cmdline = readSmallFile(procPath(pid, "cmdline"));
    // Waits up to 100 rounds of about 1 ms. An ended process keeps an empty command line for good,
    // so a zombie or a vanished process stops the wait at once. If the arguments stay empty, the
    // path from the exe link is used.
    for (int wait = 0; cmdline.isEmpty() && wait < 100; ++wait) {
        ProcStat stat;
        if (!readProcStat(pid, &stat) || stat.state == 'Z' || stat.state == 'X')
            break;
        ::usleep(1000);
        cmdline = readSmallFile(procPath(pid, "cmdline"));
    }
    // The arguments in cmdline are separated by null bytes; the first one is argv[0].
    const QString argv0 = QFile::decodeName(cmdline.left(cmdline.indexOf('\0')));
    // A relative argv[0] would depend on the other process's working directory, so only an
    // absolute one is considered.
    if (argv0.startsWith(QLatin1Char('/'))) {
        const QString windowsForm = windowsFormUnderDriveC(argv0);
        // argv[0] is free text chosen by whoever started the program. It counts only if it lies
        // under the C: drive and its links lead to the very file that is running.
        if (!windowsForm.isEmpty() && QFileInfo(argv0).canonicalFilePath() == QFileInfo(exe).canonicalFilePath())
            return windowsForm;
    }
    const QString windowsForm = windowsFormUnderDriveC(exe);
    return windowsForm.isEmpty() ? exe : windowsForm;
}

// The path may have either form, so the later of the two kinds of separator decides:
// "C:\Tools\a.exe" and "/usr/bin/a" give "a.exe" and "a". Without any separator the index is -1
// and the whole string is kept.
QString processImageName(pid_t pid, const ProcStat &stat)
{
    const QString path = processImagePath(pid, nullptr);
    if (path.isEmpty())
        return stat.comm;
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

// Asked for once and kept. The fallback of 100 also guarantees that ticksTo100ns() has a nonzero
// divisor.
quint64 clockTicksPerSecond()
{
    static const quint64 ticks = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<quint64>(value) : 100ULL;
    }();
    return ticks;
}

// Whole seconds and the remainder are converted apart, so large tick counts are not multiplied by
// 10000000 before the division. At 100 ticks per second, 250 ticks give 2 * 10000000 + 50 *
// 10000000 / 100 = 25000000, which is 2.5 s.
quint64 ticksTo100ns(quint64 ticks)
{
    const quint64 perSecond = clockTicksPerSecond();
    return ticks / perSecond * 10000000ULL + ticks % perSecond * 10000000ULL / perSecond;
}

// Takes the "btime" line of /proc/stat, in seconds since 1970, and moves it to the 1601 epoch. The
// value is read once, so the creation time computed for a process stays the same from call to
// call. Without that line the result is the start of 1970.
quint64 bootTimeFileTime()
{
    static const quint64 boot = [] {
        const QByteArray stat = readSmallFile("/proc/stat");
        const int at = stat.indexOf("\nbtime ");
        // The search text is 7 characters long with its newline, so the number starts at + 7 and
        // runs to the end of the line.
        const quint64 seconds = at < 0 ? 0 : stat.mid(at + 7, stat.indexOf('\n', at + 7) - at - 7).toULongLong();
        return seconds * 10000000ULL + kEpochDifference100ns;
    }();
    return boot;
}

// FILETIME holds two 32-bit halves: 0x019DB1DED53E8000, the start of 1970, becomes high 0x019DB1DE
// and low 0xD53E8000.
FILETIME toFileTime(quint64 value100ns)
{
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(value100ns & 0xFFFFFFFFu);
    result.dwHighDateTime = static_cast<DWORD>(value100ns >> 32);
    return result;
}

// Takes over the pidfd, which the destructor closes, so the caller must not close it afterwards.
// With -1 the object identifies its process by PID and start ticks instead.
ProcessObject::ProcessObject(pid_t pid, quint64 startTicks, DWORD access, int pidfd)
    : m_pid(pid), m_startTicks(startTicks), m_access(access), m_pidfd(pidfd)
{}

ProcessObject::~ProcessObject()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

// Without a pidfd, a changed start time means that the PID now belongs to another process, so ours
// has ended. A zombie counts as ended too, which agrees with the pidfd: it signals before the
// process is reaped.
bool ProcessObject::hasExited()
{
    if (m_pidfd >= 0)
        return pidfdSignalled(m_pidfd, 0);
    ProcStat now;
    return !readProcStat(m_pid, &now) || now.startTicks != m_startTicks || now.state == 'Z' || now.state == 'X';
}

// Applies no rule about which processes may be ended; ask mayEnd() first, as TerminateProcess
// does. True means that the signal was sent, not that the process is already gone.
bool ProcessObject::kill()
{
    if (m_pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, m_pidfd, SIGKILL, nullptr, 0) == 0;
    ProcStat now;
    if (!readProcStat(m_pid, &now) || now.startTicks != m_startTicks)
        return false;
    return ::kill(m_pid, SIGKILL) == 0;
}

// /proc is read before the lock is taken, so the mutex covers only the copy. A reading with
// another start time belongs to a later process with this PID and is dropped in favour of the
// remembered one.
bool ProcessObject::stat(ProcStat *out)
{
    ProcStat now;
    const bool fresh = readProcStat(m_pid, &now) && now.startTicks == m_startTicks;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (fresh) {
        m_lastStat = now;
        m_haveStat = true;
    }
    if (!m_haveStat)
        return false;
    *out = m_lastStat;
    return true;
}

// openProcessObject() stores its first reading here, so stat() has an answer even if the process
// ends before anyone asks.
void ProcessObject::rememberStat(const ProcStat &stat)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastStat = stat;
    m_haveStat = true;
}

// A path found once is kept and is still returned after the process has ended. A failure stores an
// empty path, which counts as "not known", so the next call tries again.
QString ProcessObject::imagePath(DWORD *error)
{
    {
        // The lock is released before the slower /proc work. Two threads may then both look the
        // path up, and the later one stores its result.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_imagePath.isEmpty())
            return m_imagePath;
    }
    // Checked before reading by PID, since the PID of an ended process may already name another
    // one.
    if (hasExited()) {
        if (error)
            *error = ERROR_GEN_FAILURE;
        return QString();
    }
    const QString path = processImagePath(m_pid, error);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_imagePath = path;
    return path;
}

// poll() takes a signed number of milliseconds and reads a negative one as "no limit". INFINITE is
// therefore passed as -1, and other values are capped at 0x7FFFFFFF so that they do not turn
// negative.
bool ProcessObject::waitFor(DWORD ms)
{
    if (m_pidfd < 0)
        return KernelObject::waitFor(ms);
    return pidfdSignalled(m_pidfd, ms == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(ms, 0x7FFFFFFF)));
}

// The signalled state is worked out from the process at each call; no flag has to be set when it
// ends.
bool ProcessObject::trySignalled()
{
    return hasExited();
}

// Each failure before the object exists must close the pidfd by hand; once the object is made, its
// destructor does so. The error pointer must not be null here, unlike in processImagePath().
std::shared_ptr<ProcessObject> openProcessObject(DWORD pid, DWORD access, DWORD *error)
{
    // pid_t is signed, so a larger value would turn negative in the cast, and negative PIDs have
    // other meanings for system calls.
    if (pid == 0 || pid > 0x7FFFFFFFu) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const pid_t hostPid = static_cast<pid_t>(pid);
    // The pidfd first, then the start time: a PID reused in between shows as another
    // start time of the process the pidfd already holds, never as a mix of the two.
    const int pidfd = openPidfd(hostPid);
    // Only "no such process" ends the attempt. With any other failure the object goes on without a
    // pidfd and relies on the start ticks.
    if (pidfd < 0 && errno == ESRCH) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    ProcStat stat;
    if (!readProcStat(hostPid, &stat)) {
        if (pidfd >= 0)
            ::close(pidfd);
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Without elevation Windows refuses more than the limited query rights on other
    // users' processes.
    const DWORD limited = PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE;
    // Asking for the limited rights alone leaves no bit after the mask and passes for any owner.
    // PROCESS_TERMINATE leaves one, so it needs elevation or the same user.
    if ((access & ~limited) != 0 && !isElevated() && ownerOf(hostPid) != ::geteuid()) {
        if (pidfd >= 0)
            ::close(pidfd);
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    auto object = std::make_shared<ProcessObject>(hostPid, stat.startTicks, access, pidfd);
    object->rememberStat(stat);
    return object;
}

// The pseudo handle is tested first because it is a fixed value and not an entry in the handle
// table. Its object gets full access, so the rights checks of the callers pass for the own
// process. The result can be null in both cases.
std::shared_ptr<ProcessObject> lookupProcess(HANDLE handle)
{
    if (handle == GetCurrentProcess()) {
        DWORD error = 0;
        return openProcessObject(static_cast<DWORD>(::getpid()), PROCESS_ALL_ACCESS, &error);
    }
    return lookupHandleAs<ProcessObject>(handle);
}

} // namespace krstandin

using namespace krstandin;

DWORD WINAPI GetCurrentProcessId(void)
{
    return static_cast<DWORD>(::getpid());
}

// Thread ids and PIDs share one number space on Linux: in the main thread this equals
// GetCurrentProcessId().
DWORD WINAPI GetCurrentThreadId(void)
{
    return static_cast<DWORD>(::syscall(SYS_gettid));
}

// The value -1 is also that of INVALID_HANDLE_VALUE, so it cannot be told from a failed snapshot
// handle by value. lookupProcess() is what gives it its meaning.
HANDLE WINAPI GetCurrentProcess(void)
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

// The inherit flag is ignored. The rights asked for are stored in the object, and the later calls
// check against them.
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId)
{
    KR_STANDIN_FAULT("OpenProcess", nullptr);
    DWORD error = 0;
    auto object = openProcessObject(dwProcessId, dwDesiredAccess, &error);
    if (!object)
        return failWith<HANDLE>(error, nullptr);
    return insertHandle(std::move(object));
}

// Needs no particular access right, unlike the queries below.
DWORD WINAPI GetProcessId(HANDLE Process)
{
    auto object = lookupProcess(Process);
    if (!object)
        return failWith<DWORD>(ERROR_INVALID_HANDLE, 0);
    return static_cast<DWORD>(object->pid());
}

// Checks run from the handle to its rights, then to the state of the process and mayEnd(). Returns
// once the signal is sent, so a caller that needs the process gone must wait on the handle.
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    KR_STANDIN_FAULT("TerminateProcess", FALSE);
    auto object = lookupProcess(hProcess);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!object->hasAccess(PROCESS_TERMINATE))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    // Ending the own process directly gives its parent the real exit code, where SIGKILL would
    // give a signal status. Nothing after this line runs, so this case is not recorded as a call.
    if (object->pid() == ::getpid())
        std::_Exit(static_cast<int>(uExitCode));
    // Windows refuses to terminate a process that has already ended.
    if (object->hasExited() || !mayEnd(object->pid()))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    {
        // The code must be stored before the kill. Otherwise a thread woken by the end of the
        // process could ask for the exit code too early and get 128 + 9 = 137 from the signal.
        std::lock_guard<std::mutex> lock(g_exitMutex);
        g_exitCodes->insert(qMakePair(static_cast<qint64>(object->pid()), object->startTicks()), uExitCode);
    }
    if (!object->kill())
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    recordCall(QStringLiteral("TerminateProcess"),
               QJsonObject{{QStringLiteral("targetPid"), static_cast<qint64>(object->pid())},
                           {QStringLiteral("exitCode"), static_cast<qint64>(uExitCode)}});
    return TRUE;
}

// Looks in this order: still running, a code given to TerminateProcess, the status of an own
// child, and 0 as the last resort.
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    KR_STANDIN_FAULT("GetExitCodeProcess", FALSE);
    auto object = lookupProcess(hProcess);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!lpExitCode)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    // hasAccess() is true if any of the given bits is held, so either query right is enough.
    if (!object->hasAccess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    if (!object->hasExited()) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    {
        // Comes before waitid(), which would show a process ended by TerminateProcess as killed by
        // a signal rather than with the code it was given.
        std::lock_guard<std::mutex> lock(g_exitMutex);
        const auto key = qMakePair(static_cast<qint64>(object->pid()), object->startTicks());
        const auto it = g_exitCodes->constFind(key);
        if (it != g_exitCodes->constEnd()) {
            *lpExitCode = it.value();
            return TRUE;
        }
    }
    // A child of ours that nobody has reaped yet tells its status without being reaped
    // (its owner, QProcess for example, still collects it). Other processes' statuses are
    // not visible on this host: they read as 0. A signal reads as 128 + its number.
    siginfo_t info{};
    // WNOWAIT leaves the child to be reaped by its owner. With WNOHANG the call also succeeds when
    // no status is ready, and si_pid then stays 0, hence the second test. An exit with 3 reads as
    // 3, a death by signal 11 as 139.
    if (::waitid(P_PID, static_cast<id_t>(object->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == object->pid()) {
        *lpExitCode =
            info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status) : 128u + static_cast<DWORD>(info.si_status);
        return TRUE;
    }
    *lpExitCode = 0;
    return TRUE;
}

BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                            LPFILETIME lpUserTime)
{
    KR_STANDIN_FAULT("GetProcessTimes", FALSE);
    auto object = lookupProcess(hProcess);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!lpCreationTime || !lpExitTime || !lpKernelTime || !lpUserTime)
        return failWith(ERROR_NOACCESS, FALSE);
    if (!object->hasAccess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    ProcStat stat;
    // Falls back on the last remembered reading, so times can still be queried after the process
    // has ended.
    if (!object->stat(&stat))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    quint64 kernel = ticksTo100ns(stat.kernelTicks);
    quint64 user = ticksTo100ns(stat.userTicks);
    if (object->pid() == ::getpid()) {
        // The calling process has its own times at microsecond resolution.
        rusage usage{};
        if (::getrusage(RUSAGE_SELF, &usage) == 0) {
            // Seconds and microseconds are brought to 100 ns units: 1 s and 500000 µs give
            // 10000000 + 5000000 = 15000000.
            user = static_cast<quint64>(usage.ru_utime.tv_sec) * 10000000ULL + usage.ru_utime.tv_usec * 10ULL;
            kernel = static_cast<quint64>(usage.ru_stime.tv_sec) * 10000000ULL + usage.ru_stime.tv_usec * 10ULL;
        }
    }
    *lpCreationTime = toFileTime(bootTimeFileTime() + ticksTo100ns(stat.startTicks));
    *lpExitTime = toFileTime(0);
    *lpKernelTime = toFileTime(kernel);
    *lpUserTime = toFileTime(user);
    return TRUE;
}

// On entry *lpdwSize counts characters with the terminator, on success it returns the length
// without it: "C:\a.exe" needs 9 and returns 8. If the buffer is too small, neither the buffer nor
// the size is changed. The flags are ignored.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD, LPWSTR lpExeName, PDWORD lpdwSize)
{
    KR_STANDIN_FAULT("QueryFullProcessImageNameW", FALSE);
    auto object = lookupProcess(hProcess);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!lpExeName || !lpdwSize)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!object->hasAccess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    DWORD error = ERROR_GEN_FAILURE;
    const std::wstring path = object->imagePath(&error).toStdWString();
    if (path.empty())
        return failWith(error, FALSE);
    if (path.size() + 1 > *lpdwSize)
        return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
    std::copy_n(path.c_str(), path.size() + 1, lpExeName);
    *lpdwSize = static_cast<DWORD>(path.size());
    return TRUE;
}

namespace {
std::mutex g_criticalMutex;
// PIDs marked through setProcessCritical(); hold g_criticalMutex for each access.
krstandin::Lasting<QSet<qint64>> g_critical;
} // namespace

// Only sets or clears the mark that IsProcessCritical() reports. Marking twice or clearing an
// unmarked PID changes nothing.
void krstandin::setProcessCritical(quint32 pid, bool critical)
{
    std::lock_guard<std::mutex> lock(g_criticalMutex);
    if (critical)
        g_critical->insert(pid);
    else
        g_critical->remove(pid);
}

BOOL WINAPI IsProcessCritical(HANDLE hProcess, PBOOL Critical)
{
    KR_STANDIN_FAULT("IsProcessCritical", FALSE);
    auto object = lookupProcess(hProcess);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    if (!Critical)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (!object->hasAccess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    std::lock_guard<std::mutex> lock(g_criticalMutex);
    *Critical = g_critical->contains(object->pid()) ? TRUE : FALSE;
    return TRUE;
}

// The user id of the owner serves as the session number: processes of user 1000 are all in session
// 1000, and another user's are in another. The owner lookup also tells whether the process exists.
BOOL WINAPI ProcessIdToSessionId(DWORD dwProcessId, DWORD *pSessionId)
{
    KR_STANDIN_FAULT("ProcessIdToSessionId", FALSE);
    if (!pSessionId)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    if (dwProcessId == 0 || dwProcessId > 0x7FFFFFFFu)
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const uid_t owner = ownerOf(static_cast<pid_t>(dwProcessId));
    if (owner == static_cast<uid_t>(-1))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    *pSessionId = static_cast<DWORD>(owner);
    return TRUE;
}

// The memory counters of a process, from /proc/<pid>/status:
//   WorkingSetSize      = VmRSS: the pages of the process resident in RAM, shared ones
//                         included, which is what Windows counts as its working set.
//   PeakWorkingSetSize  = VmHWM, the peak of that.
//   PrivateUsage        = VmData + VmStk: the private writable memory the process has
//   (and PagefileUsage)   mapped, resident or not. Linux charges exactly these mappings
//                         against its commit accounting, so they are the nearest match to
//                         Windows' private committed bytes.
//   PeakPagefileUsage   = PrivateUsage (Linux keeps no peak of it).
//   PageFaultCount      = minor + major faults.
// Linux has no per-process pool quotas: those fields are 0.
BOOL WINAPI K32GetProcessMemoryInfo(HANDLE Process, PPROCESS_MEMORY_COUNTERS ppsmemCounters, DWORD cb)
{
    KR_STANDIN_FAULT("K32GetProcessMemoryInfo", FALSE);
    auto object = lookupProcess(Process);
    if (!object)
        return failWith(ERROR_INVALID_HANDLE, FALSE);
    // The shorter structure is the minimum; whether the longer one fits is decided at the end.
    if (!ppsmemCounters || cb < sizeof(PROCESS_MEMORY_COUNTERS))
        return failWith(ERROR_INSUFFICIENT_BUFFER, FALSE);
    if (!object->hasAccess(PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION))
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    // A zombie still has a status file, but one without memory lines, which would otherwise read
    // as a process using 0 bytes.
    if (object->hasExited())
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    const QByteArray status = readSmallFile(procPath(object->pid(), "status"));
    if (status.isEmpty())
        return failWith(ERROR_ACCESS_DENIED, FALSE);
    // Finds one line of the status text and returns bytes: "VmRSS:  1234 kB" gives 1234 * 1024 =
    // 1263616. The newline before the key and the colon after it make the whole name match at the
    // start of a line. A missing line counts as 0.
    auto kilobytes = [&status](const char *key) -> SIZE_T {
        const QByteArray prefix = QByteArray("\n") + key + ':';
        const int at = status.indexOf(prefix);
        if (at < 0)
            return 0;
        const int end = status.indexOf('\n', at + 1);
        QByteArray value = status.mid(at + prefix.size(), end < 0 ? -1 : end - at - prefix.size()).trimmed();
        value.chop(value.endsWith(" kB") ? 3 : 0);
        return static_cast<SIZE_T>(value.trimmed().toULongLong()) * 1024u;
    };
    ProcStat stat;
    object->stat(&stat);
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.PageFaultCount = static_cast<DWORD>(stat.minorFaults + stat.majorFaults);
    counters.PeakWorkingSetSize = kilobytes("VmHWM");
    counters.WorkingSetSize = kilobytes("VmRSS");
    counters.PrivateUsage = kilobytes("VmData") + kilobytes("VmStk");
    counters.PagefileUsage = counters.PrivateUsage;
    counters.PeakPagefileUsage = counters.PrivateUsage;
    // Copies no more than the caller has room for. The short structure is the beginning of the
    // extended one, so a caller with the short one gets the same counters without PrivateUsage.
    const DWORD size = cb >= sizeof(PROCESS_MEMORY_COUNTERS_EX) ? static_cast<DWORD>(sizeof(PROCESS_MEMORY_COUNTERS_EX))
                                                                : static_cast<DWORD>(sizeof(PROCESS_MEMORY_COUNTERS));
    counters.cb = size;
    std::memcpy(ppsmemCounters, &counters, size);
    return TRUE;
}

// Takes the whole process list at once; later Process32 calls read this copy and do not see
// processes that start or end afterwards. Failure is INVALID_HANDLE_VALUE, not null. The process
// id argument is ignored.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD)
{
    KR_STANDIN_FAULT("CreateToolhelp32Snapshot", INVALID_HANDLE_VALUE);
    // Flags that name no kind of content are refused. A request for threads or modules alone
    // succeeds with an empty process list.
    if ((dwFlags & (TH32CS_SNAPALL | TH32CS_SNAPMODULE32)) == 0)
        return failWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    auto snapshot = std::make_shared<SnapshotObject>();
    // Only processes are listed; threads, modules and heaps are left empty.
    if (dwFlags & TH32CS_SNAPPROCESS) {
        std::vector<pid_t> pids;
        if (DIR *proc = ::opendir("/proc")) {
            while (const dirent *entry = ::readdir(proc)) {
                char *end = nullptr;
                const long pid = std::strtol(entry->d_name, &end, 10);
                // Process directories have purely numeric names: "self" parses as 0 and is
                // skipped, and so is a name with anything after its digits.
                if (pid > 0 && end && *end == '\0')
                    pids.push_back(static_cast<pid_t>(pid));
            }
            ::closedir(proc);
        } else {
            return failWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        }
        // Directory order is not guaranteed; sorting lists the processes by ascending PID.
        std::sort(pids.begin(), pids.end());
        snapshot->entries.reserve(pids.size());
        for (const pid_t pid : pids) {
            ProcStat stat;
            if (!readProcStat(pid, &stat))
                continue; // ended while we looked
            PROCESSENTRY32W entry{};
            entry.dwSize = sizeof(PROCESSENTRY32W);
            entry.th32ProcessID = static_cast<DWORD>(pid);
            entry.th32ParentProcessID = stat.parentPid;
            // Guards the unsigned field: a negative count would otherwise become a huge one.
            entry.cntThreads = static_cast<DWORD>(std::max(0L, stat.threads));
            entry.pcPriClassBase = priorityClassBase(stat.nice);
            copyName(processImageName(pid, stat), entry.szExeFile, MAX_PATH);
            snapshot->entries.push_back(entry);
        }
    }
    return insertHandle(std::move(snapshot));
}

BOOL WINAPI Process32FirstW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe)
{
    KR_STANDIN_FAULT("Process32FirstW", FALSE);
    return copyEntry(hSnapshot, lppe, true);
}

// Without a First call before it, this starts at the first entry, since a new snapshot's cursor is
// 0.
BOOL WINAPI Process32NextW(HANDLE hSnapshot, LPPROCESSENTRY32W lppe)
{
    KR_STANDIN_FAULT("Process32NextW", FALSE);
    return copyEntry(hSnapshot, lppe, false);
}
