#pragma once

#include <QString>

namespace kelvoranth::platform {

// Puts `replacement` (a finished file in the same folder) in the place of `target` in one
// step: a reader sees either the old content or the new one, never a part. An existing
// target keeps its security and attributes (ReplaceFileW), which a protected system file such
// as hosts needs; a missing target is simply moved into place. False, with the failing
// function and its Windows error in *error ("ReplaceFileW 失败 (lastError=5)"), when the
// target was left as it was.
bool replaceFile(const QString &target, const QString &replacement, QString *error = nullptr);

} // namespace kelvoranth::platform
