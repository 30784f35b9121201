#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

#include "platform/fileidentity.h"

namespace kelvoranth::platform {

// One entry of a folder, with what a scan of a whole tree needs of it.
struct FolderEntry {
    enum class Kind {
        File,         // anything that is not a folder: files, links to files, broken links, devices, pipes
        Folder,       // a real folder, to be walked into
        LinkedFolder, // a link to a folder (or a junction): a folder, but never walked into
    };
    QString name;
    Kind kind = Kind::File;
    // Files only: a link (a reparse point that names another entry, see reparsepoint.h; a
    // broken one too). Its size and time are still its target's, as for any file opened by
    // name. A placeholder or compressed file is a file, and a folder that is one a folder.
    bool link = false;
    // Files only: its data is not on this machine (see isDataElsewhere); reading it would
    // download it. Its size is the size it has where it is.
    bool dataElsewhere = false;
    // Files only. A link reports its target; what cannot be reached reports 0.
    qint64 size = 0;
    qint64 modifiedMsecs = 0; // last modification, milliseconds since the epoch (UTC)
    // Filled only where the listing learns it without another call; otherwise invalid,
    // and the caller asks fileIdentity when it needs it.
    FileIdentity identity;
};

// Lists one folder: every entry but "." and "..", hidden and system ones included, in
// the order the system gives them (what QDirIterator yields for QDir::Files | QDir::Dirs |
// QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, with each entry's size and time).
// Scans of large trees call it once per folder, so it asks the system as little as it
// can per entry. `onEntry` may move the entry's name away; returning false stops the
// listing. False when the folder cannot be listed.
bool listFolder(const QString &folder, const std::function<bool(FolderEntry &)> &onEntry);

} // namespace kelvoranth::platform
