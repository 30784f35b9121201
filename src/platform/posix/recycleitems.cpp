#include <QFile>
#include <QFileInfo>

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
// for instance) stays where it is.
RecycleOutcome recycleItems(const QStringList &nativePaths)
{
    RecycleOutcome outcome;
    for (const QString &path : nativePaths)
        if (!infoNameFits(path) || !QFile::moveToTrash(path))
            outcome.incomplete = true;
    return outcome;
}

} // namespace kelvoranth::platform
