#include "platform/processorcount.h"

#include <windows.h>

#include <QtGlobal>

#include <cstring>

namespace kelvoranth::platform {

int logicalProcessorCount()
{
    const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (all > 0)
        return static_cast<int>(all);
    // The count of the calling thread's group is still better than none.
    SYSTEM_INFO info;
    std::memset(&info, 0, sizeof info);
    GetSystemInfo(&info);
    return qMax(1, static_cast<int>(info.dwNumberOfProcessors));
}

} // namespace kelvoranth::platform
