#pragma once
// How the pages write a path for the eye: with the system's separators, and with break marks
// where a run of it is wider than its line (PathLabel draws them).
#include <QString>

#include <functional>

namespace kelvoranth::pathtext {

// A path as the pages show it: with the system's separators (backslashes on Windows, and for
// a path in Windows form, "C:/…", on every host, as the system writes it).
QString shownPath(const QString &path);

// `text` with a zero-width break mark wherever a run between two places a line may break is
// wider than `width` (as `advance` measures): after each separator in it, and between every
// two characters of a part still wider than `width`. A text that fits comes back unchanged.
QString breakable(const QString &text, int width, const std::function<int(const QString &)> &advance);

} // namespace kelvoranth::pathtext
