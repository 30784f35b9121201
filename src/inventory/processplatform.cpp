// The Windows half of the process list.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <cstring>

#include "inventory/processservice.h"
#include "platform/processidentity.h"
#include "platform/processorcount.h"
#include "platform/winhandle.h"

namespace kelvoranth {

namespace {

using platform::UniqueHandle;

QString failureText(const char *function)
{
    // Read the code first: anything else called before it could overwrite it.
    const DWORD code = GetLastError();
    return QStringLiteral("%1 失败 (lastError=%2)").arg(QLatin1String(function), QString::number(code));
}

// The least right that yields path, memory and times; each step opens its own handle.
HANDLE openForQuery(DWORD pid)
{
    return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

QString imagePathOf(DWORD pid)
{
    return platform::imagePathOfPid(pid).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

void readMemory(DWORD pid, ProcessSnapshot *process)
{
    UniqueHandle handle(openForQuery(pid));
    if (!handle)
        return;
    PROCESS_MEMORY_COUNTERS_EX counters;
    std::memset(&counters, 0, sizeof counters);
    if (K32GetProcessMemoryInfo(handle.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                sizeof counters)) {
        process->workingSetBytes = counters.WorkingSetSize;
        process->privateBytes = counters.PrivateUsage;
    }
}

// Kernel plus user time in 100 ns units; 0 when unreadable.
qint64 cpuTimeOf(DWORD pid)
{
    UniqueHandle handle(openForQuery(pid));
    if (!handle)
        return 0;
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(handle.get(), &creation, &exit, &kernel, &user))
        return 0;
    auto value = [](const FILETIME &time) {
        return static_cast<qint64>((static_cast<quint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    return value(kernel) + value(user);
}

} // namespace

QList<ProcessSnapshot> ProcessService::enumPlatform(QString *error) const
{
    QList<ProcessSnapshot> processes;
    UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) {
        if (error)
            *error = failureText("CreateToolhelp32Snapshot");
        return processes;
    }
    PROCESSENTRY32W entry;
    std::memset(&entry, 0, sizeof entry);
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        if (error)
            *error = failureText("Process32FirstW");
        return processes;
    }
    if (m_cpuCount <= 0)
        m_cpuCount = platform::logicalProcessorCount();
    // One timestamp for the whole listing: every percentage shares the same interval end.
    const qint64 now = m_wallClock();
    QHash<quint32, CpuSample> samples;
    samples.reserve(512);
    processes.reserve(256);
    do {
        ProcessSnapshot process;
        process.pid = entry.th32ProcessID;
        process.parentPid = entry.th32ParentProcessID;
        process.name = QString::fromWCharArray(entry.szExeFile);
        process.exePath = imagePathOf(entry.th32ProcessID);
        readMemory(entry.th32ProcessID, &process);
        const qint64 cpuTime = cpuTimeOf(entry.th32ProcessID);
        if (cpuTime > 0) {
            samples.insert(process.pid, CpuSample{cpuTime, now});
            const auto earlier = m_samples.constFind(process.pid);
            process.cpuPercent =
                cpuPercentSince(earlier == m_samples.constEnd() ? nullptr : &earlier.value(), cpuTime, now, m_cpuCount);
        }
        processes.append(process);
    } while (Process32NextW(snapshot.get(), &entry));
    // Exited PIDs, and those whose times could not be read, lose their baseline here.
    m_samples.swap(samples);
    if (error)
        error->clear();
    return processes;
}

} // namespace kelvoranth
