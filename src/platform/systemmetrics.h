#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace kelvoranth {

// Whole-machine load at one sample; all zero when default-constructed.
struct SystemMetrics {
    double cpuPercent = 0;    // total processor busy time, 0..100
    double memoryPercent = 0; // physical memory load as the system reports it, 0..100
    quint64 memUsedBytes = 0; // total physical minus available physical
    quint64 memTotalBytes = 0;
    double diskBusyPercent = 0; // all physical disks together, 0..100
    double diskReadKBps = 0;
    double diskWriteKBps = 0;
    double netRecvKBps = 0; // summed over the counted interfaces (no loopback, no ISATAP)
    double netSendKBps = 0;
    double commitPercent = 0;     // commitUsedBytes × 100 / commitTotalBytes; 0 without a limit
    quint64 commitUsedBytes = 0;  // the commit charge
    quint64 commitTotalBytes = 0; // the commit limit

    // A rate in KB/s as display text: "512 KB/s" below 1024, "2.5 MB/s" from there on.
    static QString rateDisplay(double kbPerSecond);
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::SystemMetrics)
