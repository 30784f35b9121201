#pragma once

#include <QStringList>

#include <functional>

#include "base/opresult.h"

namespace kelvoranth::platform {

// Moves files and folders to the recycle bin in one operation, without any dialog. An item
// the recycle bin cannot take is left in place and the result says the operation did not
// complete: nothing is ever deleted permanently here.
OpResult moveToRecycleBin(const QStringList &paths);

class DesktopUser;

// What the system did with a batch (the platform half; native separators in).
struct RecycleOutcome {
    long code = 0;           // 0, or the system's failure code for the whole operation
    bool incomplete = false; // some item was not moved (left in place) for another reason than mayMove
    int moved = 0;           // items that reached the recycle bin
};

struct RecycleOptions {
    // Asked right before each item's own move, with its native path; false leaves it in place.
    std::function<bool(const QString &)> mayMove;
    // Moves with the desktop user's token instead of this program's.
    const DesktopUser *asUser = nullptr;
};
RecycleOutcome recycleItems(const QStringList &nativePaths, const RecycleOptions &options = {});

// The result a batch's outcome is reported as.
OpResult recycleResult(const RecycleOutcome &outcome);

} // namespace kelvoranth::platform
