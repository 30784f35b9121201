// DPI awareness: there is no display scaling to be aware of, so every thread reports the
// per-monitor (version 1) awareness that the program's manifest asks Windows for.
#include <windows.h>

#include <QJsonObject>

#include "kr_standin.h"

DPI_AWARENESS_CONTEXT WINAPI GetThreadDpiAwarenessContext(void)
{
    return DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
}

DPI_AWARENESS WINAPI GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT value)
{
    if (value == DPI_AWARENESS_CONTEXT_UNAWARE || value == DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED)
        return DPI_AWARENESS_UNAWARE;
    if (value == DPI_AWARENESS_CONTEXT_SYSTEM_AWARE)
        return DPI_AWARENESS_SYSTEM_AWARE;
    if (value == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE || value == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
        return DPI_AWARENESS_PER_MONITOR_AWARE;
    return DPI_AWARENESS_INVALID;
}

BOOL WINAPI AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT dpiContextA, DPI_AWARENESS_CONTEXT dpiContextB)
{
    return dpiContextA == dpiContextB;
}

BOOL WINAPI AllowSetForegroundWindow(DWORD dwProcessId)
{
    krstandin::recordCall(QStringLiteral("AllowSetForegroundWindow"),
                          {{QStringLiteral("processId"), static_cast<qint64>(dwProcessId)}});
    return TRUE;
}
