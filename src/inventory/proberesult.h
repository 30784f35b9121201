#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include "inventory/processinfo.h"

namespace kelvoranth {

// Outcome of a lockers probe: on success `error` is empty, on failure `processes` is.
struct ProbeResult {
    bool ok = false;
    QString error;
    QList<ProcessInfo> processes;
    // Files (native paths) whose holders could not be asked about under any name the system
    // takes (a name ending in a period or a space, a device name): held or not, their holders
    // are not among `processes`. An empty list of processes is "nobody holds them" only
    // without these.
    QStringList unasked;
};

} // namespace kelvoranth
