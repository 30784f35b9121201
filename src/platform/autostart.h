#pragma once

#include "base/opresult.h"

namespace kelvoranth::platform {

// The logon task that starts the program elevated and minimised to the tray.
// Both calls drive the system's schtasks.exe and block for up to 18 s per run.
bool autoStartEnabled();
OpResult setAutoStart(bool on);

} // namespace kelvoranth::platform
