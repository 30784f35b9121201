#pragma once

namespace kelvoranth::platform {

// Where the process looks for a library named without a folder: only in the program's own folder
// and the system folder, never in the current folder or a PATH folder, which whoever starts the
// program chooses (an elevated program gets the user's own PATH, whose folders the user can
// write). Qt, the C++ runtime and any later load by bare name go through this search; plugins
// load by full path and are not affected. Call it first thing in main, before anything can load
// a library; it holds for the rest of the process and cannot be undone. False when the system
// refused either setting (the search is then as wide as before).
bool restrictDllSearch();

} // namespace kelvoranth::platform
