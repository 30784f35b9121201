#pragma once

#include <QString>

namespace kelvoranth::platform {

// `nativePath` (absolute or not, with backslashes, already cleaned) in the form the wide file
// functions take exactly as spelled, at any length ("Naming Files, Paths, and Namespaces"): a
// drive path gets "\\?\", a UNC path "\\?\UNC\". The plain form would be normalised by the system
// first: a name's trailing periods and spaces dropped ("a." would name "a"), a reserved name
// ("nul", "aux.c") taken for a device, and past MAX_PATH it is refused. So the program, which
// made the path absolute and clean itself, names every entry in the one form that reaches just
// it. Relative paths and paths that already carry the prefix are returned as they are, and so is
// a path rooted at the current drive ("\x"); where the file functions stand in for Windows over a
// host whose absolute paths start at its root ("\x" or "/x"), such a path gets "\\?\".
QString extendedLengthPath(const QString &nativePath);

// What the name `path` (absolute and clean, either separator) is itself, looked at as spelled
// through its "\\?\" form (a plain look has the system normalise it first: "a." looks at "a"),
// and a link as the link (a reparse point that names another entry, see reparsepoint.h; a
// placeholder or compressed file is the file or folder it is). `error` gets the system's error
// when it cannot be looked at.
enum class SpelledEntry { Missing, File, Folder, Link, Unreadable };
SpelledEntry spelledEntry(const QString &path, quint32 *error = nullptr);

// `path` '/'-separated and cleaned of "." and ".." by its text alone, a share's two leading
// separators kept ("//server/share/x"): QDir::cleanPath folds them to one on a host that is not
// Windows, where the path would then name a folder of the host instead of the share.
QString cleanPathKeepingShare(const QString &path);

// A path the system answers in its "\\?\" form ("\\?\C:\x", "\\?\UNC\server\share\x")
// plain and '/'-separated, cleaned as cleanPathKeepingShare does. The system's separator is the
// backslash on every host the program runs on.
QString fromSystemForm(QString path);

} // namespace kelvoranth::platform
