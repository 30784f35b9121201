#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace kelvoranth {

// One process of the machine as a listing saw it.
struct ProcessSnapshot {
    quint32 pid = 0;
    // The creator's PID as the snapshot recorded it; that process may have exited since,
    // and its PID may have been reused.
    quint32 parentPid = 0;
    QString name;    // executable file name, without folder
    QString exePath; // full image path with '/' separators; empty when unreadable
    quint64 workingSetBytes = 0;
    quint64 privateBytes = 0;
    // Share of the whole machine's processor time since the previous listing, 0 to 100;
    // -1 when there is no usable earlier sample.
    double cpuPercent = -1.0;

    // The working set and the private bytes as display texts ("—", "50.0 MB", "3072 MB").
    QString memoryDisplay() const;
    QString commitDisplay() const;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::ProcessSnapshot)
