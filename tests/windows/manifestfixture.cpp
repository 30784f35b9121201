// A program that only reports how Windows started it: its DPI awareness as the manifest
// set it. Built once per manifest level for tst_winmanifest.
#include <windows.h>

#include <cstdio>

int main()
{
    const DPI_AWARENESS_CONTEXT context = GetThreadDpiAwarenessContext();
    const int awareness = static_cast<int>(GetAwarenessFromDpiAwarenessContext(context));
    const bool perMonitorV2 = AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    std::printf("awareness=%d v2=%d\n", awareness, perMonitorV2 ? 1 : 0);
    return 0;
}
