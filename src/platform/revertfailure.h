#pragma once
// A thread that acts with the desktop user's token ("ImpersonateLoggedOnUser function") must
// come back to this program's own before it does anything else. "RevertToSelf function" (Win32
// documentation): when that call fails, the thread goes on in the user's context, which is not
// appropriate, and the process should be shut down. Whatever the thread did next (a pool
// thread's next job, a journal write) would be done with the wrong rights, so nothing more is.
#include <QtGlobal>

namespace kelvoranth::platform {

// The exit code of a program ended by endAfterFailedRevert.
constexpr unsigned kRevertFailedExitCode = 0xE1;

// Logs why (with the system's `error`) and ends this process at once with
// kRevertFailedExitCode; no other thread runs on and nothing is cleaned up.
[[noreturn]] void endAfterFailedRevert(quint32 error);

} // namespace kelvoranth::platform
