#include "services/registrysnapshotdiff.h"

#include <QStringList>

#include <algorithm>

namespace kelvoranth {

namespace {

void appendDifference(const QSet<QString> &from, const QSet<QString> &without, bool added,
                      QList<RegistryKeyChange> *changes)
{
    QStringList names;
    for (const QString &name : from) {
        if (!without.contains(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    for (const QString &name : names)
        changes->append(RegistryKeyChange{added, name});
}

} // namespace

QList<RegistryKeyChange> diffRegistrySnapshots(const RegistryKeySnapshot &before, const RegistryKeySnapshot &after)
{
    QList<RegistryKeyChange> changes;
    appendDifference(after.valueNames, before.valueNames, true, &changes);
    appendDifference(after.subKeyNames, before.subKeyNames, true, &changes);
    appendDifference(before.valueNames, after.valueNames, false, &changes);
    appendDifference(before.subKeyNames, after.subKeyNames, false, &changes);
    return changes;
}

} // namespace kelvoranth
