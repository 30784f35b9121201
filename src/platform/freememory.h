#pragma once

namespace kelvoranth::platform {

// Hands memory the allocator keeps free back to the system. Worth calling after a burst of
// large, short-lived buffers: the allocator keeps their pages for reuse otherwise, and the
// process stays as large as at its peak.
void releaseFreeMemory();

} // namespace kelvoranth::platform
