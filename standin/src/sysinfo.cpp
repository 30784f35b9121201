// Processor count, uptime, memory status and processor times over /proc.
#include <windows.h>

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cmath>
#include <ctime>
#include <mutex>
#include <unistd.h>

#include "handles.h"
#include "kr_standin.h"
#include "lasting.h"
#include "process.h"

namespace {

// The user address space of a 64-bit Windows process (128 TiB less 128 KiB).
constexpr quint64 kTotalVirtual = 0x7FFFFFFE0000ULL;

QByteArray readProcFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// One "Key:   123 kB" line of /proc/meminfo in bytes; -1 when absent.
qint64 meminfoBytes(const QByteArray &meminfo, const char *key)
{
    const QByteArray prefix = QByteArray(key) + ':';
    int at = 0;
    if (!meminfo.startsWith(prefix)) {
        at = meminfo.indexOf('\n' + prefix);
        if (at < 0)
            return -1;
        ++at;
    }
    const int end = meminfo.indexOf('\n', at);
    QByteArray value = meminfo.mid(at + prefix.size(), end < 0 ? -1 : end - at - prefix.size()).trimmed();
    if (value.endsWith(" kB"))
        value.chop(3);
    bool ok = false;
    const qint64 kilobytes = value.trimmed().toLongLong(&ok);
    return ok ? kilobytes * 1024 : -1;
}

std::mutex g_groupsMutex;
krstandin::Lasting<QList<int>> g_groups; // set by setProcessorGroups; empty: from the environment or the host

// Windows puts at most 64 logical processors in a processor group, and a thread (so
// GetSystemInfo) sees only the group it runs in. The host is one group unless a test
// describes a machine with several.
QList<int> processorGroups()
{
    {
        std::lock_guard<std::mutex> lock(g_groupsMutex);
        if (!g_groups->isEmpty())
            return *g_groups;
    }
    QList<int> groups;
    for (const QByteArray &size : qgetenv("KELVORANTH_STANDIN_PROCESSOR_GROUPS").split(',')) {
        const int count = size.trimmed().toInt();
        if (count > 0)
            groups.append(count);
    }
    if (groups.isEmpty()) {
        const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
        groups.append(processors > 0 ? static_cast<int>(processors) : 1);
    }
    return groups;
}

quint64 ownVirtualSize()
{
    const QByteArray status = readProcFile("/proc/self/status");
    return static_cast<quint64>(qMax<qint64>(0, meminfoBytes(status, "VmSize")));
}

} // namespace

using namespace krstandin;

void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    if (!lpSystemInfo)
        return;
    SYSTEM_INFO info{};
#if defined(__aarch64__)
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
    info.dwProcessorType = 0;
#else
    info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info.dwProcessorType = PROCESSOR_AMD_X8664;
#endif
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    info.dwPageSize = pageSize > 0 ? static_cast<DWORD>(pageSize) : 4096u;
    info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFULL);
    // The processors the machine has online: the same set /proc/stat's totals cover.
    info.dwNumberOfProcessors = static_cast<DWORD>(processorGroups().constFirst());
    info.dwActiveProcessorMask =
        info.dwNumberOfProcessors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << info.dwNumberOfProcessors) - 1;
    info.dwAllocationGranularity = 65536;
    info.wProcessorLevel = 6;
    info.wProcessorRevision = 0;
    *lpSystemInfo = info;
}

DWORD WINAPI GetActiveProcessorCount(WORD GroupNumber)
{
    const QList<int> groups = processorGroups();
    if (GroupNumber == ALL_PROCESSOR_GROUPS) {
        DWORD total = 0;
        for (int size : groups)
            total += static_cast<DWORD>(size);
        return total;
    }
    if (GroupNumber >= groups.size())
        return failWith<DWORD>(ERROR_INVALID_PARAMETER, 0);
    return static_cast<DWORD>(groups.at(GroupNumber));
}

void krstandin::setProcessorGroups(const QList<int> &sizes)
{
    std::lock_guard<std::mutex> lock(g_groupsMutex);
    *g_groups = sizes;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    GetSystemInfo(lpSystemInfo);
}

ULONGLONG WINAPI GetTickCount64(void)
{
    // Milliseconds since boot, time spent suspended included, as on Windows.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000ULL + static_cast<ULONGLONG>(now.tv_nsec) / 1000000ULL;
}

DWORD WINAPI GetTickCount(void)
{
    return static_cast<DWORD>(GetTickCount64());
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime)
{
    if (!lpSystemTimeAsFileTime)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const quint64 value = static_cast<quint64>(now.tv_sec) * 10000000ULL + static_cast<quint64>(now.tv_nsec) / 100ULL +
                          116444736000000000ULL;
    *lpSystemTimeAsFileTime = toFileTime(value);
}

// Physical memory from /proc/meminfo; the commit figures with their Windows meaning:
//   ullTotalPageFile (the commit limit)   = MemTotal + SwapTotal, the RAM plus the paging
//                                           space that can back committed memory;
//   commit charge (total - ullAvailPageFile) = Committed_AS, the private writable memory
//                                           all processes have mapped, capped at the limit.
// Linux's own CommitLimit is not used: under the default heuristic overcommit it is only
// half the RAM plus swap and is routinely exceeded, which Windows' limit never is.
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer)
{
    KR_STANDIN_FAULT("GlobalMemoryStatusEx", FALSE);
    if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX))
        return failWith(ERROR_INVALID_PARAMETER, FALSE);
    const QByteArray meminfo = readProcFile("/proc/meminfo");
    const qint64 total = meminfoBytes(meminfo, "MemTotal");
    if (total <= 0)
        return failWith(ERROR_GEN_FAILURE, FALSE);
    qint64 available = meminfoBytes(meminfo, "MemAvailable");
    if (available < 0) // kernels before 3.14
        available = qMax<qint64>(0, meminfoBytes(meminfo, "MemFree")) +
                    qMax<qint64>(0, meminfoBytes(meminfo, "Buffers")) +
                    qMax<qint64>(0, meminfoBytes(meminfo, "Cached"));
    available = qBound<qint64>(0, available, total);
    const qint64 swap = qMax<qint64>(0, meminfoBytes(meminfo, "SwapTotal"));
    const qint64 commitLimit = total + swap;
    const qint64 committed = qBound<qint64>(0, meminfoBytes(meminfo, "Committed_AS"), commitLimit);

    lpBuffer->dwMemoryLoad =
        static_cast<DWORD>(std::lround(static_cast<double>(total - available) * 100.0 / static_cast<double>(total)));
    lpBuffer->ullTotalPhys = static_cast<DWORDLONG>(total);
    lpBuffer->ullAvailPhys = static_cast<DWORDLONG>(available);
    lpBuffer->ullTotalPageFile = static_cast<DWORDLONG>(commitLimit);
    lpBuffer->ullAvailPageFile = static_cast<DWORDLONG>(commitLimit - committed);
    lpBuffer->ullTotalVirtual = kTotalVirtual;
    lpBuffer->ullAvailVirtual = kTotalVirtual - qMin(kTotalVirtual, ownVirtualSize());
    lpBuffer->ullAvailExtendedVirtual = 0;
    return TRUE;
}

BOOL WINAPI GetSystemTimes(LPFILETIME lpIdleTime, LPFILETIME lpKernelTime, LPFILETIME lpUserTime)
{
    KR_STANDIN_FAULT("GetSystemTimes", FALSE);
    // "cpu  user nice system idle iowait irq softirq steal guest guest_nice" in clock ticks
    // summed over all processors; guest time is already part of user time.
    const QByteArray stat = readProcFile("/proc/stat");
    if (!stat.startsWith("cpu "))
        return failWith(ERROR_GEN_FAILURE, FALSE);
    const QList<QByteArray> fields = stat.left(stat.indexOf('\n')).simplified().split(' ');
    auto field = [&fields](int i) { return i < fields.size() ? fields.at(i).toULongLong() : 0ULL; };
    const quint64 user = field(1) + field(2);
    const quint64 idle = field(4) + field(5);
    const quint64 system = field(3) + field(6) + field(7) + field(8);
    if (lpIdleTime)
        *lpIdleTime = toFileTime(ticksTo100ns(idle));
    if (lpKernelTime) // Windows counts idle time as kernel time
        *lpKernelTime = toFileTime(ticksTo100ns(system + idle));
    if (lpUserTime)
        *lpUserTime = toFileTime(ticksTo100ns(user));
    return TRUE;
}
