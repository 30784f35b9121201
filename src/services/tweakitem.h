#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace kelvoranth {

// One per-user shell switch of the tweaks page.
struct TweakItem {
    enum Kind { RegistryDword = 0, RegistryString = 1, Custom = 2 };

    QString id; // stable key; also the undo target in the journal
    QString title;
    QString description;
    QString category;
    int kind = RegistryDword;
    QString settingsPath; // "HKEY_CURRENT_USER\…"; empty for the custom row
    QString valueName;    // empty for the custom row
    QVariant onValue;
    QVariant offValue; // also what a missing value reads as
    bool needsExplorerRestart = false;
};

} // namespace kelvoranth

Q_DECLARE_METATYPE(kelvoranth::TweakItem)
