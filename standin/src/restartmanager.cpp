// The Restart Manager over this host's processes: the holders of a registered file are the
// processes with a descriptor on it in /proc/<pid>/fd, and a registered process is affected
// by itself while it runs as the one named. Only processes of the calling user
// are ever ended, and those that were ended are started again from the command line and
// working folder they had.
#include <windows.h>

#include <restartmanager.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"
#include "process.h"

namespace {

// How long a holder gets to end on SIGTERM before a forced shutdown uses SIGKILL.
constexpr int kGraceMs = 2000;
// RmStartSession tests the count before it issues a handle, so with 64 sessions open the next
// start fails with ERROR_MAX_SESSIONS_REACHED until one is ended.
constexpr int kMaxSessions = 64;

// The PID and start ticks together identify a process: endHolder and endedWithin compare both, so
// a later process under the same PID counts as the old one being gone.
struct Holder {
    pid_t pid = 0;
    quint64 startTicks = 0;
    krstandin::ProcStat stat;
};

// What RmRestart needs to start a process again. RmShutdown reads it before it sends a signal,
// because /proc/<pid> disappears with the process.
struct EndedProcess {
    QStringList commandLine;
    QString workingFolder;
};

// A process registered by itself: its PID and the creation time the caller named, so a
// later process that reuses the PID is not it.
struct RegisteredProcess {
    pid_t pid = 0;
    // holdersOf compares this for exact equality with the start time computed from /proc; there is
    // no tolerance.
    quint64 startTime = 0; // FILETIME value
};

// Lives in g_sessions and is read or changed under g_mutex. Registrations add up over several
// calls, and `ended` collects over several shutdowns until RmRestart takes it.
struct Session {
    QSet<QString> files; // host paths, canonical where the file exists
    QList<RegisteredProcess> processes;
    QList<EndedProcess> ended;
    // Set once RmShutdown has run, even if some holders survived. RmRestart answers
    // ERROR_FAIL_RESTART until then.
    bool shutDown = false;
};

// Guards g_sessions and g_nextHandle. It is held for short map work and not during /proc scans,
// the waits for a process to end or the caller's status callbacks.
std::mutex g_mutex;
krstandin::Lasting<QHash<DWORD, Session>> g_sessions;
// Counts up and is not turned back when a session ends, so the handle of an ended session is not
// given to the next one.
DWORD g_nextHandle = 1;

// A copy of the resources registered with a session, so the slow /proc scan runs unlocked.
bool sessionResources(DWORD handle, QSet<QString> *files, QList<RegisteredProcess> *processes)
{
    // Returning false tells the caller the handle is unknown, and both outputs are then left
    // untouched.
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = g_sessions->constFind(handle);
    if (it == g_sessions->constEnd())
        return false;
    *files = it->files;
    *processes = it->processes;
    return true;
}

// The match in holdersOf and the start time reported by RmGetList both come through here, so the
// two are on the same scale.
quint64 fileTimeOfTicks(quint64 startTicks)
{
    return krstandin::bootTimeFileTime() + krstandin::ticksTo100ns(startTicks);
}

// The host file a registered name stands for, read as the system reads a name given to a file
// function: a plain one normalised first ("a." is "a"); empty for a device, which holds no file.
QString hostFormOf(const QString &name)
{
    const krstandin::Win32Name named = krstandin::win32Name(name);
    if (!named.device.isEmpty())
        return QString();
    const QFileInfo info(QFile::decodeName(named.host()));
    // The links in /proc/<pid>/fd name the resolved file, so a registered symbolic link has to be
    // resolved as well or it would not match. canonicalFilePath is empty for a file that does not
    // exist; the cleaned absolute path then stands in.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// readlink adds no terminator, so the text is built from the returned length. A failure, such as a
// process that has just exited, gives an empty string; that matches no registered file because
// RmRegisterResources drops empty names.
QString linkTarget(const QByteArray &link)
{
    char buffer[4096];
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    return QString::fromLocal8Bit(buffer, static_cast<int>(n));
}

// Processes of this host with a descriptor on one of `files`, this one included, as the system
// lists the caller among them ("RM_REBOOT_REASON enumeration": RmRebootReasonDetectedSelf). Other
// users' descriptor tables are not readable, so they never show, as on Windows without
// administrator rights for other sessions' processes.
QList<Holder> holdersOf(const QSet<QString> &files, const QList<RegisteredProcess> &processes)
{
    QList<Holder> holders;
    // A registered process is affected by itself while it still runs as the one named.
    QSet<pid_t> listed;
    for (const RegisteredProcess &process : processes) {
        Holder holder;
        holder.pid = process.pid;
        // The order matters: readProcStat fills holder.stat, which the zombie and start time tests
        // then read. A PID registered twice is listed once.
        if (listed.contains(process.pid) || !krstandin::readProcStat(process.pid, &holder.stat) ||
            holder.stat.state == 'Z' || fileTimeOfTicks(holder.stat.startTicks) != process.startTime)
            continue;
        holder.startTicks = holder.stat.startTicks;
        holders.append(holder);
        listed.insert(process.pid);
    }
    // Without files there is nothing to look for in the descriptor tables, so the walk over /proc
    // is skipped. The list is sorted here too, so both ways out give PID order.
    if (files.isEmpty()) {
        std::sort(holders.begin(), holders.end(), [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
        return holders;
    }
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return holders;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // The whole name must be a number above zero. For "self" strtol consumes nothing and
        // leaves `end` on the "s", so the entry is skipped.
        if (!end || *end != '\0' || value <= 0)
            continue;
        const pid_t pid = static_cast<pid_t>(value);
        // A process already listed through its registration must not appear a second time for its
        // descriptors.
        if (listed.contains(pid))
            continue;
        const QByteArray fdDir = "/proc/" + QByteArray(entry->d_name) + "/fd";
        bool holds = false;
        // If the folder cannot be opened, for example because the process exited since readdir
        // returned it, `holds` stays false and the process is passed over.
        if (DIR *fds = ::opendir(fdDir.constData())) {
            while (const dirent *fd = ::readdir(fds)) {
                if (fd->d_name[0] == '.')
                    continue;
                // The link text is compared as a whole, so sockets and pipes, whose links are not
                // file paths, do not match. One hit is enough to list the process.
                if (files.contains(linkTarget(fdDir + '/' + fd->d_name))) {
                    holds = true;
                    break;
                }
            }
            ::closedir(fds);
        }
        if (!holds)
            continue;
        Holder holder;
        holder.pid = pid;
        // The process may have ended while its descriptors were read, so its state is taken now
        // and a vanished or zombie process is left out.
        if (!krstandin::readProcStat(pid, &holder.stat) || holder.stat.state == 'Z')
            continue;
        holder.startTicks = holder.stat.startTicks;
        holders.append(holder);
    }
    ::closedir(proc);
    // readdir promises no order; sorting by PID gives callers a stable list.
    std::sort(holders.begin(), holders.end(), [](const Holder &a, const Holder &b) { return a.pid < b.pid; });
    return holders;
}

// The kernel ends each argument with a null byte, so "sleep\0" "9\0" splits into "sleep", "9" and
// an empty part, and the last is dropped. An empty result means the command line could not be read
// or has no text, and RmRestart counts that as a failed start.
QStringList commandLineOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList parts;
    for (const QByteArray &part : file.readAll().split('\0'))
        parts.append(QString::fromLocal8Bit(part));
    while (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// With a pidfd the signal goes to the very process that was opened. Plain kill by PID is used only
// when there is no pidfd or the system headers lack the call; a failed pidfd signal does not fall
// back to it.
bool sendSignal(int pidfd, pid_t pid, int signal)
{
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
#endif
    return ::kill(pid, signal) == 0;
}

bool endedWithin(int pidfd, const Holder &holder, int ms)
{
    if (pidfd >= 0)
        return krstandin::pidfdSignalled(pidfd, ms);
    // Without a pidfd the process is polled every 20 ms. For 2000 ms that makes 101 checks with
    // 100 sleeps between them, and a check comes before the first sleep, so a process already gone
    // costs no wait.
    for (int waited = 0;; waited += 20) {
        krstandin::ProcStat now;
        // A missing entry, other start ticks (the PID was reused) and a zombie all mean that the
        // process no longer holds its files.
        if (!krstandin::readProcStat(holder.pid, &now) || now.startTicks != holder.startTicks || now.state == 'Z')
            return true;
        if (waited >= ms)
            return false;
        ::usleep(20000);
    }
}

// Ends one holder: SIGTERM first, SIGKILL after the grace period when forced. The pidfd
// pins the process, so a PID reused meanwhile is never signalled.
bool endHolder(const Holder &holder, bool force)
{
    // The pidfd is opened before the start ticks are compared. In the other order the PID could
    // pass to a new process between the check and the open, and the pidfd would then pin the wrong
    // one.
    const int pidfd = krstandin::openPidfd(holder.pid);
    krstandin::ProcStat now;
    if (!krstandin::readProcStat(holder.pid, &now) || now.startTicks != holder.startTicks) {
        if (pidfd >= 0)
            ::close(pidfd);
        return true; // already gone
    }
    bool ended = false;
    if (sendSignal(pidfd, holder.pid, SIGTERM))
        ended = endedWithin(pidfd, holder, kGraceMs);
    // Also reached when SIGTERM could not be sent. A forced shutdown can thus wait twice for
    // kGraceMs, about 4 seconds for one holder.
    if (!ended && force && sendSignal(pidfd, holder.pid, SIGKILL))
        ended = endedWithin(pidfd, holder, kGraceMs);
    if (pidfd >= 0)
        ::close(pidfd);
    return ended;
}

} // namespace

// The caller's key buffer must have room for CCH_RM_SESSION_KEY characters and a terminator. The
// key is only handed out: nothing here stores it or finds a session by it.
DWORD WINAPI RmStartSession(DWORD *pSessionHandle, DWORD, WCHAR strSessionKey[])
{
    KR_STANDIN_FAULT_CODE("RmStartSession");
    if (!pSessionHandle || !strSessionKey)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Checked under the same lock as the insert, so two threads cannot both take the last free
    // place.
    if (g_sessions->size() >= kMaxSessions)
        return ERROR_MAX_SESSIONS_REACHED;
    const DWORD handle = g_nextHandle++;
    g_sessions->insert(handle, Session());
    *pSessionHandle = handle;
    static const wchar_t digits[] = L"0123456789abcdef";
    for (int i = 0; i < CCH_RM_SESSION_KEY; ++i)
        strSessionKey[i] = digits[QRandomGenerator::global()->bounded(16)];
    strSessionKey[CCH_RM_SESSION_KEY] = L'\0';
    krstandin::recordCall(QStringLiteral("RmStartSession"), {{QStringLiteral("session"), static_cast<qint64>(handle)}});
    return ERROR_SUCCESS;
}

DWORD WINAPI RmRegisterResources(DWORD dwSessionHandle, UINT nFiles, LPCWSTR rgsFileNames[], UINT nApplications,
                                 RM_UNIQUE_PROCESS rgApplications[], UINT nServices, LPCWSTR[])
{
    KR_STANDIN_FAULT_CODE("RmRegisterResources");
    // A count above zero with a null array is refused, while a null array with a count of zero is
    // fine.
    if ((nFiles > 0 && !rgsFileNames) || (nApplications > 0 && !rgApplications) || nServices > 0)
        return ERROR_INVALID_PARAMETER; // registering services is not modelled
    // Everything is converted before the session is touched, so a bad entry late in the list
    // leaves the session as it was. It also keeps file system lookups outside the lock.
    QList<RegisteredProcess> processes;
    QJsonArray processPids;
    for (UINT i = 0; i < nApplications; ++i) {
        const RM_UNIQUE_PROCESS &process = rgApplications[i];
        // The two FILETIME halves are joined into one number: a high part of 1 and a low part of 2
        // give 0x100000002.
        processes.append({static_cast<pid_t>(process.dwProcessId),
                          (static_cast<quint64>(process.ProcessStartTime.dwHighDateTime) << 32) |
                              process.ProcessStartTime.dwLowDateTime});
        processPids.append(static_cast<qint64>(process.dwProcessId));
    }
    QStringList names;
    for (UINT i = 0; i < nFiles; ++i) {
        if (!rgsFileNames[i])
            return ERROR_INVALID_PARAMETER;
        const QString host = hostFormOf(QString::fromWCharArray(rgsFileNames[i]));
        if (!host.isEmpty())
            names.append(host);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_sessions->find(dwSessionHandle);
    if (it == g_sessions->end())
        return ERROR_INVALID_HANDLE;
    // The set absorbs a file registered twice. The process list below keeps duplicates, and
    // holdersOf filters those by PID.
    for (const QString &name : names)
        it->files.insert(name);
    it->processes.append(processes);
    krstandin::recordCall(QStringLiteral("RmRegisterResources"),
                          {{QStringLiteral("session"), static_cast<qint64>(dwSessionHandle)},
                           {QStringLiteral("files"), QJsonArray::fromStringList(names)},
                           {QStringLiteral("processes"), processPids}});
    return ERROR_SUCCESS;
}

DWORD WINAPI RmGetList(DWORD dwSessionHandle, UINT *pnProcInfoNeeded, UINT *pnProcInfo,
                       RM_PROCESS_INFO rgAffectedApps[], LPDWORD lpdwRebootReasons)
{
    KR_STANDIN_FAULT_CODE("RmGetList");
    if (!pnProcInfoNeeded || !pnProcInfo || !lpdwRebootReasons || (*pnProcInfo > 0 && !rgAffectedApps))
        return ERROR_INVALID_PARAMETER;
    QSet<QString> files;
    QList<RegisteredProcess> processes;
    if (!sessionResources(dwSessionHandle, &files, &processes))
        return ERROR_INVALID_HANDLE;
    // Each call scans afresh, so the count may differ between a call that asks for the size and
    // the one that fetches the list; callers should be ready to repeat.
    const QList<Holder> holders = holdersOf(files, processes);
    krstandin::recordCall(QStringLiteral("RmGetList"),
                          {{QStringLiteral("session"), static_cast<qint64>(dwSessionHandle)},
                           {QStringLiteral("capacity"), static_cast<qint64>(*pnProcInfo)},
                           {QStringLiteral("found"), static_cast<qint64>(holders.size())}});
    *pnProcInfoNeeded = static_cast<UINT>(holders.size());
    const bool self =
        std::any_of(holders.cbegin(), holders.cend(), [](const Holder &holder) { return holder.pid == ::getpid(); });
    *lpdwRebootReasons = self ? DWORD(RmRebootReasonDetectedSelf) : DWORD(RmRebootReasonNone);
    // With room for 1 entry and 3 holders, the needed count is 3, no entry is written and
    // *pnProcInfo keeps its 1. The needed count and the reboot reason are already set at this
    // point.
    if (*pnProcInfo < static_cast<UINT>(holders.size()))
        return ERROR_MORE_DATA;
    for (int i = 0; i < holders.size(); ++i) {
        const Holder &holder = holders.at(i);
        RM_PROCESS_INFO &info = rgAffectedApps[i];
        std::memset(&info, 0, sizeof(info));
        info.Process.dwProcessId = static_cast<DWORD>(holder.pid);
        info.Process.ProcessStartTime = krstandin::toFileTime(fileTimeOfTicks(holder.startTicks));
        // The name is cut to leave room for the terminator, which comes from the memset above
        // since std::copy writes none.
        const std::wstring name =
            krstandin::processImageName(holder.pid, holder.stat).left(CCH_RM_MAX_APP_NAME).toStdWString();
        std::copy(name.begin(), name.end(), info.strAppName);
        info.ApplicationType = RmConsole;
        info.AppStatus = RmStatusRunning;
        info.TSSessionId = 1;
        info.bRestartable = TRUE;
    }
    *pnProcInfo = static_cast<UINT>(holders.size());
    return ERROR_SUCCESS;
}

// Works from a fresh scan, not from the list RmGetList gave earlier, so processes that opened a
// file since then are ended as well. One holder that survives does not stop the loop; it only
// turns the result into ERROR_FAIL_SHUTDOWN.
DWORD WINAPI RmShutdown(DWORD dwSessionHandle, ULONG lActionFlags, RM_WRITE_STATUS_CALLBACK fnStatus)
{
    KR_STANDIN_FAULT_CODE("RmShutdown");
    QSet<QString> files;
    QList<RegisteredProcess> processes;
    if (!sessionResources(dwSessionHandle, &files, &processes))
        return ERROR_INVALID_HANDLE;
    const bool force = (lActionFlags & RmForceShutdown) != 0;
    // The stand-in never ends its own caller, whatever the system would make of that.
    QList<Holder> holders = holdersOf(files, processes);
    holders.erase(
        std::remove_if(holders.begin(), holders.end(), [](const Holder &holder) { return holder.pid == ::getpid(); }),
        holders.end());
    QList<EndedProcess> ended;
    QJsonArray endedPids;
    bool allEnded = true;
    for (int i = 0; i < holders.size(); ++i) {
        const Holder &holder = holders.at(i);
        EndedProcess record;
        // Both are read before the signal, as they cannot be read once the process is gone.
        record.commandLine = commandLineOf(holder.pid);
        record.workingFolder = linkTarget("/proc/" + QByteArray::number(holder.pid) + "/cwd");
        // mayEnd is asked first, so a process it refuses gets no signal at all.
        if (!krstandin::mayEnd(holder.pid) || !endHolder(holder, force)) {
            allEnded = false;
        } else {
            ended.append(record);
            endedPids.append(static_cast<qint64>(holder.pid));
        }
        // Reports percent by holders handled, ended or not: three holders give 33, 66 and 100.
        // With no holders the callback is not called.
        if (fnStatus)
            fnStatus(static_cast<UINT>((i + 1) * 100 / holders.size()));
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The session is looked up again because the lock was free during the waits and another
        // thread may have ended it; the records are then dropped.
        auto it = g_sessions->find(dwSessionHandle);
        if (it != g_sessions->end()) {
            it->ended.append(ended);
            it->shutDown = true;
        }
    }
    krstandin::recordCall(QStringLiteral("RmShutdown"),
                          {{QStringLiteral("session"), static_cast<qint64>(dwSessionHandle)},
                           {QStringLiteral("force"), force},
                           {QStringLiteral("ended"), endedPids}});
    return allEnded ? ERROR_SUCCESS : ERROR_FAIL_SHUTDOWN;
}

DWORD WINAPI RmRestart(DWORD dwSessionHandle, DWORD, RM_WRITE_STATUS_CALLBACK fnStatus)
{
    KR_STANDIN_FAULT_CODE("RmRestart");
    QList<EndedProcess> ended;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_sessions->find(dwSessionHandle);
        if (it == g_sessions->end())
            return ERROR_INVALID_HANDLE;
        if (!it->shutDown)
            return ERROR_FAIL_RESTART;
        // The list is taken and cleared in one locked step, so a second or concurrent RmRestart
        // does not start the same processes twice. An entry that fails to start below is not put
        // back.
        ended = it->ended;
        it->ended.clear();
    }
    bool allStarted = true;
    QJsonArray started;
    for (int i = 0; i < ended.size(); ++i) {
        const EndedProcess &process = ended.at(i);
        qint64 pid = 0;
        // Started on their own, without the caller's standard streams, as the system would.
        QProcess starter;
        starter.setStandardInputFile(QProcess::nullDevice());
        starter.setStandardOutputFile(QProcess::nullDevice());
        starter.setStandardErrorFile(QProcess::nullDevice());
        if (!process.commandLine.isEmpty()) {
            starter.setProgram(process.commandLine.first());
            starter.setArguments(process.commandLine.mid(1));
            starter.setWorkingDirectory(process.workingFolder);
        }
        // An empty command line short-circuits the test, so startDetached is not called without a
        // program and the entry counts as a failure.
        if (process.commandLine.isEmpty() || !starter.startDetached(&pid))
            allStarted = false;
        else
            started.append(pid);
        if (fnStatus)
            fnStatus(static_cast<UINT>((i + 1) * 100 / ended.size()));
    }
    krstandin::recordCall(
        QStringLiteral("RmRestart"),
        {{QStringLiteral("session"), static_cast<qint64>(dwSessionHandle)}, {QStringLiteral("started"), started}});
    return allStarted ? ERROR_SUCCESS : ERROR_FAIL_RESTART;
}

// Also drops the records of processes ended but not restarted, so RmRestart has to come before
// this call.
DWORD WINAPI RmEndSession(DWORD dwSessionHandle)
{
    KR_STANDIN_FAULT_CODE("RmEndSession");
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_sessions->remove(dwSessionHandle) == 0)
        return ERROR_INVALID_HANDLE;
    krstandin::recordCall(QStringLiteral("RmEndSession"),
                          {{QStringLiteral("session"), static_cast<qint64>(dwSessionHandle)}});
    return ERROR_SUCCESS;
}
