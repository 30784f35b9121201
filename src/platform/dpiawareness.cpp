#include "platform/dpiawareness.h"

#include <windows.h>

namespace kelvoranth::platform {

DpiAwareness threadDpiAwareness()
{
    const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    DpiAwareness result;
    result.awareness = int(GetAwarenessFromDpiAwarenessContext(context));
    result.isV2 = AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) != FALSE;
    return result;
}

} // namespace kelvoranth::platform
