#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include "base/lasterror.h"
#include "base/singleton.h"
#include "inventory/processsnapshot.h"

namespace kelvoranth {

// Every process of the machine with its parent, image, memory and CPU share. The CPU share
// is measured against the previous listing of this instance, whoever made it, so every
// caller in a program moves the baseline the next one measures against. Listings from
// several threads take turns.
class ProcessService : public QObject, public Singleton<ProcessService>
{
    Q_OBJECT
public:
    // The baseline kept per PID.
    struct CpuSample {
        qint64 cpuTime100ns = 0; // kernel plus user time of the process
        qint64 sampledAtMs = 0;  // wall-clock time of the listing, ms since the epoch
    };
    // The wall clock of the listings, ms since the epoch.
    using WallClock = qint64 (*)();

    // Reach the service through Singleton<ProcessService>::instance(); tests build their own.
    ProcessService();

    // The processes in snapshot order. Empty with a lastError() text when the snapshot
    // failed; a successful listing clears lastError().
    QList<ProcessSnapshot> listAllProcesses() const;
    // The Windows half of the listing; writes its failure text through `error` when set.
    QList<ProcessSnapshot> enumPlatform(QString *error) const;

    QString lastError() const { return m_lastError.get(); }

    // The CPU baseline the next listing measures against; empty before the first listing and
    // after a listing that recorded no process times.
    QHash<quint32, CpuSample> samples() const
    {
        QMutexLocker locker(&m_listMutex);
        return m_samples;
    }

    // The share of the machine's processor time a process used since `earlier` (null when
    // there is none): -1 when no usable interval or a lower CPU time than the earlier
    // sample (a new process on a reused PID), otherwise clamped to 0..100.
    static double cpuPercentSince(const CpuSample *earlier, qint64 cpuTime100ns, qint64 nowMs, int cpuCount);

    // Replaces the wall clock (tests pin it to provoke listings within one millisecond).
    void setWallClock(WallClock clock);

private:
    // Listings come from several threads (a page's pool job, the junk scanner's thread, the
    // MCP tools); they take turns, since each moves the shared CPU baseline.
    mutable QMutex m_listMutex;
    mutable QHash<quint32, CpuSample> m_samples;
    mutable int m_cpuCount = 0;
    mutable LastError m_lastError;
    WallClock m_wallClock;
};

} // namespace kelvoranth
