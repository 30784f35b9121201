#pragma once
// The Session Manager's list of what the system renames and deletes early in its next start
// (PendingFileRenameOperations, REG_MULTI_SZ): pairs of a source and a destination, an empty
// destination for a deletion. The system writes the paths in its own NT form, and not always
// the same way: "\??\C:\x" and "\??\UNC\server\share\x"; a source as "*1\??\C:\x" (current
// Windows 10 and 11 builds, also "*2\??\"); a destination that replaces what is there as
// "!\??\C:\x". The list is written by any installer, so what is not in one of these forms is
// read as no path at all: never taken for one of ours, nor for anyone's deletion.
#include <QList>
#include <QString>
#include <QStringList>

namespace kelvoranth {

struct PendingRename {
    // As this program names paths ("C:/x", "//server/share/x"); empty when the list's text is
    // in no form the system writes.
    QString source;
    // The same; empty for a deletion (and for a destination in no known form: see `deletion`).
    QString destination;
    // The destination replaces what is there ("!").
    bool replace = false;
    // The pair deletes its source: the list's destination is the empty string.
    bool deletion = false;
};

enum class PendingRenamePart { Source, Destination };

// A path of the list ("\??\C:\x", "*1\??\C:\x", "\??\UNC\server\share\x", and for a destination
// "!\??\C:\x") as this program names paths; empty for any other text ("*" without digits, "*1"
// without "\??\", a plain "C:\x", a source with "!"). *replace, when given, tells whether a
// destination carried the "!".
QString pathFromPendingRename(const QString &text, PendingRenamePart part, bool *replace = nullptr);

// The pairs of the value's strings, in order (`strings` as the value splits at its NULs, with
// what its closing NULs add). The list ends at the first empty source; a source left without
// its destination string is dropped, as nothing says what it was to become.
QList<PendingRename> parsePendingRenames(const QStringList &strings);

// The sources of the deletions among them, known forms only.
QStringList pendingDeletionSources(const QList<PendingRename> &renames);

} // namespace kelvoranth
