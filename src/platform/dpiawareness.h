#pragma once
// How the calling thread is DPI aware, as the system reports it.

namespace kelvoranth::platform {

struct DpiAwareness {
    int awareness = -1; // DPI_AWARENESS: 0 unaware, 1 system, 2 per monitor; -1 invalid
    bool isV2 = false;  // the context is the per-monitor version 2 one
};

DpiAwareness threadDpiAwareness();

} // namespace kelvoranth::platform
