#pragma once
#include <QList>
#include <QString>

#include "inventory/processinfo.h"

namespace kelvoranth {

// Outcome of a lockers probe: on success `error` is empty, on failure `processes` is.
struct ProbeResult {
    bool ok = false;
    QString error;
    QList<ProcessInfo> processes;
};

} // namespace kelvoranth
