#pragma once
// A path as a message shows it.
#include <QString>

namespace kelvoranth {

// Longer paths than this lose their middle in a message: every path the system's classic limit
// (MAX_PATH) allows is shown whole.
constexpr qsizetype kShownPathChars = 260;

// `path` whole when it has at most `maxChars` characters. A longer one keeps its start (the drive
// or share and the first folders) and its end (the name, and the folders just above it as far as
// a third of the room goes), cut where a separator is, with "…" for what was left out; at most
// `maxChars` characters, never splitting a surrogate pair. A name too long for half the room keeps
// its own end.
QString shortenedPath(const QString &path, qsizetype maxChars = kShownPathChars);

} // namespace kelvoranth
