#pragma once

#include <QString>

namespace kelvoranth::platform {

// Folders the elevated program must take from the system itself: environment variables
// can be set by any unelevated process of the user to redirect what gets run or cleaned.
enum class KnownFolder {
    ProgramData,
    ProgramFiles,
    ProgramFilesX86,
    LocalAppData,
    RoamingAppData,
    Profile,
};

// The Windows folder ("C:/Windows"), '/'-separated; empty when the system cannot say.
QString windowsFolder();
// The system folder ("C:/Windows/System32"), '/'-separated; empty when the system cannot say.
QString systemFolder();
// A known folder, '/'-separated; empty when the system cannot say.
QString knownFolder(KnownFolder folder);

} // namespace kelvoranth::platform
