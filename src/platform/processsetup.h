#pragma once

namespace kelvoranth::platform {

// Process-wide settings the main program makes once, first thing at start, in every mode.

// Enables the debug privilege in the program's token, so that the processes of other
// accounts (services, other users) open for the queries of the process list, as they do for
// the system's own tools. Protected processes still refuse. False when the token does not
// hold the privilege (an unelevated start); nothing changes then. True on hosts without
// such privileges.
bool enableDebugPrivilege();

// Sets the COM security of the process before any COM object is used, as System Restore
// requires of a program that creates restore points, so that the system's services may call
// back into it. False when it could not be set (for example because COM security was already
// fixed by an earlier call). True on hosts without COM.
bool initializeComSecurity();

// Matches regular expressions without just-in-time compilation for the rest of the process,
// where the runtime the program ships with cannot end a thread that used the compiled form
// (the Windows build: see its half). Call it before anything compiles a pattern, in every
// program and mode; the interpreter finds the same matches. Nothing on other hosts. A
// thread_local with a destructor, anywhere on a worker thread, meets the same fault there.
void disableRegexJit();

} // namespace kelvoranth::platform
