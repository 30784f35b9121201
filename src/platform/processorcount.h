#pragma once

namespace kelvoranth::platform {

// The machine's logical processors in every processor group. A thread sees only its own
// group (at most 64 processors) through GetSystemInfo, so on larger machines that count would
// make every process's share of the machine look several times too large.
int logicalProcessorCount();

} // namespace kelvoranth::platform
