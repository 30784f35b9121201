#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "inventory/junkcategory.h"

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

    QString sizeDisplay() const;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::JunkItem)
Q_DECLARE_METATYPE(QList<kelvoranth::JunkItem>)
