#pragma once
// Moving files the user's own unelevated programs can reach, with our rights. Between a scan
// and the move any such program may swap a scanned folder for a symbolic link, a junction or
// a mount point that leads into a system folder; the elevated move would then take system
// files. So every path is checked right before the move against the folder it was found
// under, pinned when the scan began, and a path that no longer leads where it did stays.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "base/opresult.h"
#include "platform/desktopuser.h"
#include "platform/fileidentity.h"

namespace kelvoranth::platform {

// A scan root as it resolved when the scan began.
struct PinnedRoot {
    QString path;     // as scanned, '/' separators, cleaned
    QString resolved; // where it led (links resolved); empty when it did not exist
    FileIdentity identity;
};

PinnedRoot pinRoot(const QString &root);

enum class PathCheck {
    Ok,
    NotUnderRoot, // the path does not lie below the root
    RootChanged,  // the root now resolves elsewhere, or is gone
    Redirected,   // a link, junction or mount point lies between the root and the path
    Gone,         // nothing is at the path any more
    Replaced,     // not the regular file that was found there
};

// Whether `path` still lies below `root` as it did when the root was pinned: no symbolic link,
// junction or mount point between the two. The path itself may be a link (moving a link moves
// only the link).
PathCheck checkUnderRoot(const PinnedRoot &root, const QString &path);

// A file found by a scan, for moves that must take exactly that file.
struct PinnedFile {
    QString path;
    qint64 size = -1;
    FileIdentity identity;
};
PinnedFile pinFile(const QString &path);
// The same regular file (not a link) as when it was pinned: same identity and size.
bool isSameFile(const PinnedFile &file);

// What a checked move did.
struct CheckedRecycle {
    OpResult result;     // the move's result; not ok as soon as anything stayed in place
    QStringList moved;   // handed to the recycle bin
    QStringList refused; // kept in place by the check (or for want of the desktop user's token)
    QStringList present; // of the given paths, those still there afterwards
};

// Whose rights a move to the recycle bin runs with.
enum class MoveAs {
    Own,         // this program's
    DesktopUser, // the desktop user's token
    Refuse,      // neither is safe: the item stays
};

// The rule: an elevated move of an item whose way from the root the desktop user can change
// (a folder on it the user could replace, or could not be asked about) runs with the user's
// token, so that a junction swapped in after the check reaches nothing the user could not
// reach; without that token it does not run. Everything else runs with this program's rights.
MoveAs moveAs(bool elevated, bool haveUserToken, UserCanReplace userCanReplace);

// Checks each path against the root it lies below (the longest of `roots`), or, for a path
// given in `files`, that it is still the same regular file too, right before that path's own
// move to the recycle bin, so a swap during a long batch catches every later item. The moves
// of items the desktop user could redirect run with that user's token (moveAs). Slow for many
// paths: run it off the GUI thread.
CheckedRecycle recycleChecked(const QList<PinnedRoot> &roots, const QStringList &paths,
                              const QList<PinnedFile> &files = {});

// The line a refused path gets in a failure report.
QString refusedText(const QStringList &refused);
// The same for paths kept because the desktop user's token was not to be had.
QString withoutUserText(const QStringList &kept);

} // namespace kelvoranth::platform

Q_DECLARE_METATYPE(kelvoranth::platform::PinnedRoot)
Q_DECLARE_METATYPE(kelvoranth::platform::CheckedRecycle)
