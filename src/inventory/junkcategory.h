#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kelvoranth {

enum class JunkGroup : int {
    System = 0,
    Browser = 1,
    DevTools = 2,
};

enum class JunkSafety : int {
    Safe = 0,
    Caution = 1,
};

// One row of the junk catalogue, with the folders of it that exist on this machine.
struct JunkCategory {
    QString id;
    QString name;
    QString description;
    JunkGroup group = JunkGroup::System;
    JunkSafety safety = JunkSafety::Safe;
    QStringList roots;          // existing folders, '/' separators, cleaned; never empty in a returned row
    QStringList patterns;       // file-name wildcards; empty: every entry directly under each root
    QStringList guardProcesses; // executables that must not run while the row is cleaned
};

// The catalogue rows that have at least one existing folder, in catalogue order. Built
// afresh on every call; safe on any thread.
QList<JunkCategory> knownJunkCategories();

} // namespace kelvoranth
