#pragma once

#include <windows.h>

namespace kelvoranth::platform {

// The process at the other end of the connected local socket `fd`, from the credentials
// the kernel recorded at connect time; 0 when unknown. Those of a listening socket's
// accepted end are the client's, those of a client's end the listener's.
DWORD socketPeerPid(int fd);

} // namespace kelvoranth::platform
