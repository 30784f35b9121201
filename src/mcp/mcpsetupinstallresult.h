#pragma once

#include <QMetaType>
#include <QString>

namespace kelvoranth::mcpsetup {

// Outcome of installing or removing this build's entry in one configuration file.
struct InstallResult {
    bool ok = false;       // also true when there was nothing to remove
    QString path;          // the file the call was given, unchanged
    QString backupPath;    // copy made before the change; empty when none was made
    bool replaced = false; // install: an old entry was replaced; remove: an entry was removed
    QString message;       // Chinese failure text; empty on success
};

} // namespace kelvoranth::mcpsetup

Q_DECLARE_METATYPE(kelvoranth::mcpsetup::InstallResult)
