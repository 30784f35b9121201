#pragma once
// Processes of this host behind process handles, for every stand-in area that hands out
// or inspects process handles (Tool Help, process queries, the IP helper, process
// creation, the Restart Manager).
#include <QString>

#include <memory>
#include <mutex>
#include <sys/types.h>

#include "handles.h"

namespace krstandin {

// What /proc/<pid>/stat says about a process.
struct ProcStat {
    char state = '?';
    DWORD parentPid = 0;
    quint64 minorFaults = 0;
    quint64 majorFaults = 0;
    quint64 userTicks = 0;
    quint64 kernelTicks = 0;
    long nice = 0;
    long threads = 0;
    quint64 startTicks = 0; // clock ticks after boot
    QString comm;
};
bool readProcStat(pid_t pid, ProcStat *out);

// The executable of a process in the form Windows code expects: "C:\…" with backslashes
// for programs under the simulated C: drive (stand-in programs keep the name they were
// started under, not the recorder's), the host path otherwise. Empty with the Windows
// error in *error when the path cannot be read (another user's process, a kernel thread).
QString processImagePath(pid_t pid, DWORD *error);
// The executable's file name; the kernel's short command name when the path is unreadable.
QString processImageName(pid_t pid, const ProcStat &stat);

// A process handle. It pins its process through a pidfd where the kernel has them, so the
// handle never drifts to a later process that reuses the PID, and it is signalled (for
// WaitForSingleObject) when the process ends.
class ProcessObject : public KernelObject
{
public:
    ProcessObject(pid_t pid, quint64 startTicks, DWORD access, int pidfd);
    ~ProcessObject() override;
    ProcessObject(const ProcessObject &) = delete;
    ProcessObject &operator=(const ProcessObject &) = delete;

    pid_t pid() const { return m_pid; }
    DWORD access() const { return m_access; }
    quint64 startTicks() const { return m_startTicks; }
    bool hasAccess(DWORD rights) const { return (m_access & rights) != 0; }

    bool hasExited();
    // Sends SIGKILL to exactly this process (not to a later one with the same PID).
    bool kill();
    // The latest stat while the process lives; the last one read after it has gone, so
    // times stay readable through the handle as on Windows.
    bool stat(ProcStat *out);
    void rememberStat(const ProcStat &stat);
    QString imagePath(DWORD *error);

    bool waitFor(DWORD ms) override;
    bool trySignalled() override;

private:
    const pid_t m_pid;
    const quint64 m_startTicks;
    const DWORD m_access;
    const int m_pidfd;
    std::mutex m_mutex;
    ProcStat m_lastStat;
    bool m_haveStat = false;
    QString m_imagePath;
};

// A descriptor that pins a process (-1 where the kernel has none), and whether it reports
// the process ended within timeoutMs (-1: wait as long as it takes).
int openPidfd(pid_t pid);
bool pidfdSignalled(int pidfd, int timeoutMs);

// Safety rail for every way the stand-in ends a process: only processes of the calling
// user, never init, and, when that user is root (for whom "the same user" means the whole
// machine), only processes this program started itself, directly or through its children.
bool mayEnd(pid_t pid);

// Opens a process as OpenProcess does; null with the Windows error in *error.
std::shared_ptr<ProcessObject> openProcessObject(DWORD pid, DWORD access, DWORD *error);
// The object behind a process handle, or a fresh one for the current-process pseudo handle.
std::shared_ptr<ProcessObject> lookupProcess(HANDLE handle);

// Clock ticks per second of /proc times, and the boot time in 100 ns units since 1601.
quint64 clockTicksPerSecond();
quint64 bootTimeFileTime();
// Host times to FILETIME values.
FILETIME toFileTime(quint64 value100ns);
quint64 ticksTo100ns(quint64 ticks);

} // namespace krstandin
