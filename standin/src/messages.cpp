// Window messages: there are no other top-level windows to tell, so broadcasts are
// recorded in the call log, where tests and "kr-standin calls" can see them.
#include <windows.h>

#include <QAbstractEventDispatcher>
#include <QJsonObject>

#include "handles.h"
#include "kr_standin.h"

LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                   PDWORD_PTR lpdwResult)
{
    KR_STANDIN_FAULT("SendMessageTimeoutW", 0);
    QJsonObject details{{QStringLiteral("hwnd"), static_cast<qint64>(reinterpret_cast<uintptr_t>(hWnd))},
                        {QStringLiteral("msg"), static_cast<qint64>(Msg)},
                        {QStringLiteral("wParam"), static_cast<qint64>(wParam)},
                        {QStringLiteral("flags"), static_cast<qint64>(fuFlags)},
                        {QStringLiteral("timeout"), static_cast<qint64>(uTimeout)}};
    // WM_SETTINGCHANGE carries the name of the changed area as text.
    if (Msg == WM_SETTINGCHANGE && lParam)
        details.insert(QStringLiteral("text"), QString::fromWCharArray(reinterpret_cast<const wchar_t *>(lParam)));
    krstandin::recordCall(QStringLiteral("SendMessageTimeoutW"), details);
    if (lpdwResult)
        *lpdwResult = 0;
    return 1;
}

namespace krstandin {

void simulateResume()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return;
    for (const WPARAM event : {WPARAM(PBT_APMRESUMEAUTOMATIC), WPARAM(PBT_APMRESUMESUSPEND)}) {
        MSG msg = {};
        msg.message = WM_POWERBROADCAST;
        msg.wParam = event;
        qintptr result = 0;
        dispatcher->filterNativeEvent("windows_generic_MSG", &msg, &result);
    }
    recordCall(QStringLiteral("resume"), {});
}

} // namespace krstandin
