#pragma once
// Folders only the system and the administrators can write (on hosts without access lists:
// only the user the program runs as), for files the elevated program will start. See
// platform/adminfoldersecurity.h for why and for the rules.
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/adminfoldersecurity.h"

namespace kelvoranth::platform {

// Makes `base` when it does not exist (protected the same way; a base that exists is left to
// adminFolderProblem), then a new folder inside it named `prefix` and 32 random hexadecimal
// digits, created with the protection in one step and never through a link (a name that
// exists already, link or not, is never reused). The new folder, '/'-separated; empty on
// failure, with what went wrong in *problem.
QString createAdminFolder(const QString &base, const QString &prefix, QString *problem);

// Empty when `path` is a folder (not a link or other reparse point) whose owner and
// permissions, read back from the system through an open handle, are what createAdminFolder
// asks for; otherwise what differs, in words for the user.
QString adminFolderProblem(const QString &path);

// Empty when nobody but the system and the administrators (on hosts without access lists: only
// the user the program runs as) can put a file into the existing folder `path`, replace it or
// change its permissions, read back from the system through an open handle of the folder
// itself; otherwise who can, in words for the user. A link, a reparse point, or a folder that
// cannot be read counts as writable.
QString folderWriter(const QString &path);

// Empty when nobody but the system and the administrators (on hosts without access lists: only
// the user the program runs as and root) can remove, rename or take over the existing file or
// folder `path`, nor remove, rename or put a file into what a folder holds, read back from the
// system through an open handle of the entry itself; otherwise who can, in words for the user. A
// link, a reparse point, or an entry that cannot be read counts as removable.
QString entryRemover(const QString &path);

// Empty when nobody but the system and the administrators (on hosts without access lists: only
// the user the program runs as and root) can change the existing file or folder `path` as step
// `step` of a path checked for `use` (the rules of descriptorChanger and entryModeChanger), read
// back through an open handle of the entry itself; otherwise who can, in words for the user. A
// link, a reparse point, or an entry that cannot be read counts as changeable. A path of the
// simulated drive ("C:\\Tools") is that drive's on hosts without one.
QString entryChanger(const QString &path, PathUse use, PathStep step);
// The names of the files (not folders; links to files included) in the existing folder
// `folder`, named as entryChanger names paths; empty when it cannot be listed.
QStringList fileNamesIn(const QString &folder);

// Keeps a folder open without letting anyone delete or rename it while held, so a path checked
// once keeps naming the same folder (on hosts without such share modes it is only kept open).
class FolderHold
{
public:
    FolderHold();
    ~FolderHold();
    FolderHold(const FolderHold &) = delete;
    FolderHold &operator=(const FolderHold &) = delete;

    // Opens the folder itself, never a link's target. False (with the system's error) when
    // that fails. An earlier hold ends first.
    bool hold(const QString &path, quint32 *error = nullptr);
    void release();
    bool isHeld() const;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

} // namespace kelvoranth::platform
