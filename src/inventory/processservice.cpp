#include "inventory/processservice.h"

#include <QDateTime>

#include "base/metatypes.h"

namespace kelvoranth {

ProcessService::ProcessService() : m_wallClock(&QDateTime::currentMSecsSinceEpoch)
{
    registerRecordType<ProcessSnapshot>();
}

QList<ProcessSnapshot> ProcessService::listAllProcesses() const
{
    QMutexLocker locker(&m_listMutex);
    QString error;
    const QList<ProcessSnapshot> processes = enumPlatform(&error);
    m_lastError.set(error);
    return processes;
}

double ProcessService::cpuPercentSince(const CpuSample *earlier, qint64 cpuTime100ns, qint64 nowMs, int cpuCount)
{
    if (!earlier || earlier->sampledAtMs <= 0 || cpuCount <= 0)
        return -1.0;
    const qint64 elapsedMs = nowMs - earlier->sampledAtMs;
    const qint64 usedCpu100ns = cpuTime100ns - earlier->cpuTime100ns;
    if (elapsedMs <= 0 || usedCpu100ns < 0)
        return -1.0;
    const double percent =
        (static_cast<double>(usedCpu100ns) / 10000.0) / static_cast<double>(elapsedMs) * 100.0 / cpuCount;
    return qBound(0.0, percent, 100.0);
}

void ProcessService::setWallClock(WallClock clock)
{
    m_wallClock = clock ? clock : &QDateTime::currentMSecsSinceEpoch;
}

} // namespace kelvoranth

#include "moc_processservice.cpp"
