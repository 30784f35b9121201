#pragma once
// A process as a listing reports it, for tests that hand rows to the process page.
#include <QString>

#include "inventory/processsnapshot.h"

namespace krtest {

inline kelvoranth::ProcessSnapshot processRow(quint32 pid, const QString &name, const QString &path, double cpu = 0.0,
                                              quint64 workingSet = 0, quint64 privateBytes = 0, quint32 parent = 1)
{
    kelvoranth::ProcessSnapshot p;
    p.pid = pid;
    p.parentPid = parent;
    p.name = name;
    p.exePath = path;
    p.cpuPercent = cpu;
    p.workingSetBytes = workingSet;
    p.privateBytes = privateBytes;
    return p;
}

} // namespace krtest
