#pragma once
// What changed in a watched registry key between two looks at it, as a pure function of the
// two snapshots, so the order and content of the watcher's alerts are tested without a
// registry.
#include <QList>
#include <QSet>
#include <QString>

namespace kelvoranth {

// The names of a key's values (the default value as the empty name) and of its sub-keys.
// The Uninstall and Services keys hold their entries as sub-keys, so without the second set
// installs, removals and new services would go unseen.
struct RegistryKeySnapshot {
    QSet<QString> valueNames;
    QSet<QString> subKeyNames;
};

struct RegistryKeyChange {
    bool added = false;
    QString name;

    bool operator==(const RegistryKeyChange &other) const { return added == other.added && name == other.name; }
};

// Added values, added sub-keys, removed values, removed sub-keys, in that order, each group
// sorted by name. A name present as both a value and a sub-key is reported for each.
QList<RegistryKeyChange> diffRegistrySnapshots(const RegistryKeySnapshot &before, const RegistryKeySnapshot &after);

} // namespace kelvoranth
