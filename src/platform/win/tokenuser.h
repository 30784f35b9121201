#pragma once
// Which user a process runs as, and which user sits at the desktop (Windows only).
#include <QString>

#include <windows.h>

namespace kelvoranth::platform {

// The SID of the user `process`'s token names, in its text form ("S-1-5-21-…"); empty when
// the token cannot be read. An elevated and an unelevated token of one user name the same
// user.
QString processUserSid(HANDLE process);

// The user at the desktop: the one the desktop shell's process runs as. When a standard user
// typed an administrator's password to start this program, this is the standard user, while
// this program runs as the administrator. Empty when no shell runs (it is being restarted) or
// its token cannot be read.
QString interactiveUserSid();

} // namespace kelvoranth::platform
