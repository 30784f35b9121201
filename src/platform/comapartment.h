#pragma once

#include <windows.h>

#include <functional>

namespace kelvoranth::platform {

// Runs `work` in a single-threaded COM apartment, as the shell's interfaces require: on the
// calling thread when it is (or can become) one, otherwise (a thread of the multithreaded
// apartment) on a thread of its own while the caller waits. The apartment is left as it was
// found. Returns S_OK when `work` ran, else why no such apartment could be had.
HRESULT runInSingleThreadedApartment(const std::function<void()> &work);

} // namespace kelvoranth::platform
