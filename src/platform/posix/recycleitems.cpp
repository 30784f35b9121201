#include <QFile>

#include "platform/recyclebin.h"

namespace kelvoranth::platform {

// The freedesktop trash. An item it cannot take (a file system without a trash folder,
// for instance) stays where it is.
RecycleOutcome recycleItems(const QStringList &nativePaths)
{
    RecycleOutcome outcome;
    for (const QString &path : nativePaths)
        if (!QFile::moveToTrash(path))
            outcome.incomplete = true;
    return outcome;
}

} // namespace kelvoranth::platform
