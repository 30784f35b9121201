// Whole-machine metrics from the memory status and six performance counters.
#include <windows.h>

#include <pdh.h>
#include <pdhmsg.h>

#include <QString>

#include <cstring>
#include <vector>

#include "platform/systemmetricssampling.h"

namespace kelvoranth::platform {

namespace {

constexpr double kBytesToKB = 1.0 / 1024.0;

// One query for the life of the process; never closed, it ends with the process.
struct PdhCounters {
    PDH_HQUERY query = nullptr;
    PDH_HCOUNTER cpuTime = nullptr;
    PDH_HCOUNTER diskTime = nullptr;
    PDH_HCOUNTER diskRead = nullptr;
    PDH_HCOUNTER diskWrite = nullptr;
    PDH_HCOUNTER netRecv = nullptr;
    PDH_HCOUNTER netSent = nullptr;
    bool ready = false;

    static PdhCounters &instance()
    {
        static PdhCounters counters;
        return counters;
    }
};

// Opens the query and adds the six counters, by English path whatever the display
// language. A failed attempt closes the query it opened: otherwise every sample while
// counters are unavailable would leave one more open query behind.
void setUp(PdhCounters &c)
{
    if (PdhOpenQueryW(nullptr, 0, &c.query) != ERROR_SUCCESS) {
        c.query = nullptr;
        return;
    }
    const struct {
        const wchar_t *path;
        PDH_HCOUNTER *counter;
    } rows[] = {
        {L"\\Processor(_Total)\\% Processor Time", &c.cpuTime},
        {L"\\PhysicalDisk(_Total)\\% Disk Time", &c.diskTime},
        {L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec", &c.diskRead},
        {L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec", &c.diskWrite},
        {L"\\Network Interface(*)\\Bytes Received/sec", &c.netRecv},
        {L"\\Network Interface(*)\\Bytes Sent/sec", &c.netSent},
    };
    for (const auto &row : rows) {
        if (PdhAddEnglishCounterW(c.query, row.path, 0, row.counter) != ERROR_SUCCESS) {
            PdhCloseQuery(c.query); // also closes the counters added so far
            c = PdhCounters();
            return;
        }
    }
    c.ready = true;
}

double formattedValue(PDH_HCOUNTER counter)
{
    PDH_FMT_COUNTERVALUE value;
    std::memset(&value, 0, sizeof value);
    if (PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value) != ERROR_SUCCESS)
        return 0;
    return value.doubleValue;
}

double percentOf(PDH_HCOUNTER counter)
{
    const double value = formattedValue(counter);
    if (value > 100.0)
        return 100.0;
    return value > 0.0 ? value : 0.0; // zero, negative and NaN
}

bool isCountedInterface(const QString &instance)
{
    return !instance.contains(QLatin1String("Loopback"), Qt::CaseInsensitive) &&
           !instance.contains(QLatin1String("isatap"), Qt::CaseInsensitive);
}

// Sum over the wildcard counter's instances, loopback and ISATAP adapters left out, in KB/s.
double interfaceSumKB(PDH_HCOUNTER counter)
{
    DWORD size = 0;
    DWORD count = 0;
    if (PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &size, &count, nullptr) !=
            static_cast<PDH_STATUS>(PDH_MORE_DATA) ||
        size == 0)
        return 0;
    std::vector<unsigned char> buffer(size, 0);
    auto *items = reinterpret_cast<PDH_FMT_COUNTERVALUE_ITEM_W *>(buffer.data());
    if (PdhGetFormattedCounterArrayW(counter, PDH_FMT_DOUBLE, &size, &count, items) != ERROR_SUCCESS || count == 0)
        return 0;
    double sum = 0;
    for (DWORD i = 0; i < count; ++i) {
        if (isCountedInterface(QString::fromWCharArray(items[i].szName)))
            sum += items[i].FmtValue.doubleValue;
    }
    return sum * kBytesToKB;
}

} // namespace

void applyMemoryStatus(SystemMetrics &metrics, quint32 memoryLoad, quint64 totalPhys, quint64 availPhys,
                       quint64 totalPageFile, quint64 availPageFile)
{
    metrics.memUsedBytes = totalPhys - availPhys;
    metrics.memTotalBytes = totalPhys;
    metrics.memoryPercent = static_cast<double>(memoryLoad);
    metrics.commitUsedBytes = totalPageFile - availPageFile;
    metrics.commitTotalBytes = totalPageFile;
    metrics.commitPercent = totalPageFile == 0 ? 0.0
                                               : static_cast<double>(metrics.commitUsedBytes) * 100.0 /
                                                     static_cast<double>(metrics.commitTotalBytes);
}

void sampleMemoryOnly(SystemMetrics &metrics)
{
    MEMORYSTATUSEX status;
    std::memset(&status, 0, sizeof status);
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return;
    applyMemoryStatus(metrics, status.dwMemoryLoad, status.ullTotalPhys, status.ullAvailPhys, status.ullTotalPageFile,
                      status.ullAvailPageFile);
}

void sampleSystemMetrics(SystemMetrics &metrics)
{
    PdhCounters &counters = PdhCounters::instance();
    if (!counters.ready)
        setUp(counters);
    sampleMemoryOnly(metrics);
    if (!counters.ready)
        return;
    if (PdhCollectQueryData(counters.query) != ERROR_SUCCESS)
        return;
    metrics.cpuPercent = percentOf(counters.cpuTime);
    metrics.diskBusyPercent = percentOf(counters.diskTime);
    metrics.diskReadKBps = formattedValue(counters.diskRead) * kBytesToKB;
    metrics.diskWriteKBps = formattedValue(counters.diskWrite) * kBytesToKB;
    metrics.netRecvKBps = interfaceSumKB(counters.netRecv);
    metrics.netSendKBps = interfaceSumKB(counters.netSent);
}

} // namespace kelvoranth::platform
