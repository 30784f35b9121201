#include "platform/dllsearch.h"

#include <windows.h>

namespace kelvoranth::platform {

// "Dynamic-link library search order" (Microsoft Learn): unless the process says otherwise, a
// library named without a folder that is neither in the program's folder nor a system folder is
// looked for in the current folder and then in every PATH folder.
// "SetDefaultDllDirectories function": LOAD_LIBRARY_SEARCH_DEFAULT_DIRS makes the process's search
// the program's folder, the folders added through AddDllDirectory or SetDllDirectory, and
// System32, for LoadLibrary and for the libraries a loaded one depends on.
// "SetDllDirectoryW function": an empty string takes the current folder out of the standard
// search and names no folder of its own. A load that asks for the altered search order
// (LoadLibraryEx with LOAD_WITH_ALTERED_SEARCH_PATH, "LoadLibraryExW function") still searches
// the standard way, past the default folders; this keeps at least the current folder out of it.
// This file uses nothing but the system's own library, so it is also built into programs that
// carry no Qt.
bool restrictDllSearch()
{
    const bool defaultDirs = SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != FALSE;
    const bool noCurrentFolder = SetDllDirectoryW(L"") != FALSE;
    return defaultDirs && noCurrentFolder;
}

} // namespace kelvoranth::platform
