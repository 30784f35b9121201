#pragma once
#include <QList>
#include <QMetaType>
#include <QString>

namespace kelvoranth {

// A process that holds one of the files the unlocker was asked about.
struct ProcessInfo {
    quint32 pid = 0;
    QString appName;
    QString serviceShortName; // empty for processes that are not services
    QString imagePath;        // Win32 form; empty when unreadable
    bool needsAdmin = false;  // terminate rights refused to this program
    // Creation time (FILETIME value) when the process was listed; 0 when unknown. Kills by
    // PID compare it, with the image path, so a PID reused since is never ended.
    quint64 startTime = 0;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::ProcessInfo)
Q_DECLARE_METATYPE(QList<kelvoranth::ProcessInfo>)
