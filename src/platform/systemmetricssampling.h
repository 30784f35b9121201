#pragma once

#include <QtGlobal>

#include "platform/systemmetrics.h"

namespace kelvoranth::platform {

// The full sample: memory and commit, then processor, disk and network from one
// performance-counter query shared by the whole process. Its rates cover the time since
// the previous full sample in this process, whoever took it; the first one has only one
// collection and reports 0 for them. Fields it cannot obtain keep the caller's values.
// Main thread only (the shared query is not locked).
void sampleSystemMetrics(SystemMetrics &metrics);

// Memory and commit only; never touches the shared query, so it does not shorten the
// interval of the next full sample. Safe on any thread.
void sampleMemoryOnly(SystemMetrics &metrics);

// The six memory and commit fields from the figures of a memory status.
void applyMemoryStatus(SystemMetrics &metrics, quint32 memoryLoad, quint64 totalPhys, quint64 availPhys,
                       quint64 totalPageFile, quint64 availPageFile);

} // namespace kelvoranth::platform
