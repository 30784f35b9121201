#pragma once
// The memory another process holds, as the system counts it (its working set now and at its
// peak), for the tests and benchmarks that bound a server's memory under load. Header only:
// the benchmarks include it without the test support library.
#include <QtGlobal>

#include <cstring>

#include <windows.h>

#include <psapi.h>

namespace krtest {

struct ProcessMemory {
    quint64 current = 0;
    quint64 peak = 0;
};

inline ProcessMemory processMemory(qint64 pid)
{
    ProcessMemory memory;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return memory;
    PROCESS_MEMORY_COUNTERS counters;
    std::memset(&counters, 0, sizeof counters);
    if (K32GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        memory.current = counters.WorkingSetSize;
        memory.peak = counters.PeakWorkingSetSize;
    }
    CloseHandle(process);
    return memory;
}

} // namespace krtest
