#pragma once

#include <QString>

namespace kelvoranth::platform {

struct RestorePointResult {
    int status = 3; // 0 ready, 1 System Restore switched off, 3 failed
    QString message;
    qint64 sequenceNumber = 0;
};

// Creates a System Restore point with the given description; blocks while System Restore
// works, so callers run it off the GUI thread.
RestorePointResult createRestorePoint(const QString &description);

} // namespace kelvoranth::platform
