#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "inventory/junkcategory.h"
#include "platform/recycleguard.h"

namespace kelvoranth {

// The measured result of one junk category.
struct JunkItem {
    QString id;
    QString name;
    QString description;
    JunkGroup group = JunkGroup::System;
    JunkSafety safety = JunkSafety::Safe;
    qint64 totalBytes = 0;
    int fileCount = 0;
    QStringList paths; // what a clean-up deletes, '/' separators
    QStringList guardProcesses;
    // The category's folders as they resolved when they were measured: a clean-up moves
    // only what still lies below them (platform::recycleChecked).
    QList<platform::PinnedRoot> roots;

    QString sizeDisplay() const;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::JunkItem)
Q_DECLARE_METATYPE(QList<kelvoranth::JunkItem>)
