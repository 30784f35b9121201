#pragma once

#include <QString>

#include <windows.h>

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
// A known folder of this program's own user, '/'-separated; empty when the system cannot say.
QString knownFolder(KnownFolder folder);

// A known folder of the user at the desktop (the user the desktop shell runs as), which is not
// this program's user when an administrator's password elevated it, '/'-separated. A folder of
// the user's own (all but the machine-wide ones) counts only inside that user's profile: the
// user's unelevated programs can move them anywhere through the user's own registry hive.
// With no desktop shell running, this program's own user's. Empty when the system cannot say,
// the shell's user cannot be read, or the folder lies elsewhere.
QString desktopUserFolder(KnownFolder folder);

// The roaming application-data folder the program keeps its per-user data in, '/'-separated:
// the desktop user's (desktopUserFolder: only inside that user's profile), else
// "AppData/Roaming" in that profile, where Windows puts it; when the desktop's user cannot be
// told (another account's password elevated this program), this program's own user's the same
// way. Never where the environment or the user's "User Shell Folders" point outside the
// profile. Empty when the system names no profile.
QString roamingDataFolder();

// The same for the user `token` names (null: this program's user). For the platform halves.
QString userFolderOf(KnownFolder folder, HANDLE token);

// True when `path` lies strictly below `folder`, both cleaned, letters compared without case
// as Windows compares them.
bool liesBelow(const QString &path, const QString &folder);

} // namespace kelvoranth::platform
