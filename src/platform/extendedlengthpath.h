#pragma once

#include <QString>

namespace kelvoranth::platform {

// `nativePath` (absolute or not, with backslashes, already cleaned) in the form the wide
// file API accepts past MAX_PATH: a long drive path gets "\\?\", a long UNC path
// "\\?\UNC\". Short paths, relative ones and paths that already carry the prefix are
// returned as they are, and so is a path rooted at the current drive ("\x"); where the file
// functions stand in for Windows over a host whose absolute paths start at its root ("\x" or
// "/x"), such a path gets "\\?\". The prefix starts at MAX_PATH - 12 characters, the limit the
// folder functions keep for an 8.3 name below a folder.
QString extendedLengthPath(const QString &nativePath);

} // namespace kelvoranth::platform
