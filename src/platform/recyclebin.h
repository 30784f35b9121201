#pragma once

#include <QStringList>

#include "base/opresult.h"

namespace kelvoranth::platform {

// Moves files and folders to the recycle bin in one operation, without any dialog. An item
// the recycle bin cannot take is left in place and the result says the operation did not
// complete: nothing is ever deleted permanently here.
OpResult moveToRecycleBin(const QStringList &paths);

// What the system did with a batch (the platform half; native separators in).
struct RecycleOutcome {
    long code = 0;           // 0, or the system's failure code for the whole operation
    bool incomplete = false; // some item was not moved (left in place)
};
RecycleOutcome recycleItems(const QStringList &nativePaths);

} // namespace kelvoranth::platform
