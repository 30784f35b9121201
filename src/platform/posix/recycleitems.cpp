#include <QFile>
#include <QFileInfo>

#include "platform/desktopuser.h"
#include "platform/recyclebin.h"

namespace kelvoranth::platform {

namespace {

// The trash keeps an info file named after the item plus ".trashinfo". For a name that leaves
// no room for that suffix within the file system's 255-byte name limit, Qt's moveToTrash tries
// one numbered name after another and never returns; such an item cannot be taken.
bool infoNameFits(const QString &path)
{
    constexpr qsizetype kNameMax = 255;
    constexpr qsizetype kSuffix = 10; // ".trashinfo"
    return QFile::encodeName(QFileInfo(path).fileName()).size() + kSuffix <= kNameMax;
}

} // namespace

// The freedesktop trash. An item it cannot take (a file system without a trash folder,
// for instance) stays where it is. Each item is checked right before its own move.
RecycleOutcome recycleItems(const QStringList &nativePaths, const RecycleOptions &options)
{
    RecycleOutcome outcome;
    const auto moveAll = [&] {
        for (const QString &path : nativePaths) {
            if (options.mayMove && !options.mayMove(path))
                continue;
            if (!infoNameFits(path) || !QFile::moveToTrash(path))
                outcome.incomplete = true;
            else
                ++outcome.moved;
        }
    };
    if (options.asUser) {
        if (!options.asUser->runAs(moveAll))
            outcome.incomplete = true;
    } else {
        moveAll();
    }
    return outcome;
}

} // namespace kelvoranth::platform
