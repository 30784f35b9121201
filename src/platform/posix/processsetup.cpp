// Hosts without Windows tokens or COM: there is nothing to set, so nothing is missing (the
// stand-in's processes of other users are read through /proc as far as the host allows).
#include "platform/processsetup.h"

namespace kelvoranth::platform {

bool enableDebugPrivilege()
{
    return true;
}

bool initializeComSecurity()
{
    return true;
}

// The host's C library runs a thread's thread_local destructors before it frees the thread's
// storage: the compiled form of patterns is safe on every thread.
void disableRegexJit()
{}

} // namespace kelvoranth::platform
