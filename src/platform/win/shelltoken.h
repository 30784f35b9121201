#pragma once
// The desktop shell's token, for the Windows halves that start programs without this
// program's rights.
#include <windows.h>

#include "platform/winhandle.h"

namespace kelvoranth::platform {

// True when this program runs with an elevated token; true also when that cannot be asked,
// so that callers shed rights rather than lend them.
bool runsElevated();

// A primary token copied from the process of the desktop shell's window, fit to start a
// program with (CreateProcessWithTokenW). False, with the Windows error set, when no shell
// runs or its token cannot be copied.
bool copyShellToken(UniqueHandle *token);

} // namespace kelvoranth::platform
