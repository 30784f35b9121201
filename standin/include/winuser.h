#pragma once
#include "kr_wintypes.h"

#define HWND_BROADCAST ((HWND)0xffff)
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE 0x001A
#define WM_POWERBROADCAST 0x0218
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMSUSPEND 0x0004
// Session changes, sent to windows registered for them (lParam: the session id).
#define WM_WTSSESSION_CHANGE 0x02B1
#define WTS_SESSION_LOCK 0x7
#define WTS_SESSION_UNLOCK 0x8
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                                   PDWORD_PTR lpdwResult);

// Mouse buttons as virtual keys, and the metric telling that the user swapped them.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define SM_SWAPBUTTON 23
// Per-thread DPI awareness. The stand-in answers as a program whose manifest asks for
// per-monitor (version 1) awareness: PER_MONITOR_AWARE, not version 2.
DECLARE_HANDLE(DPI_AWARENESS_CONTEXT);
typedef enum DPI_AWARENESS {
    DPI_AWARENESS_INVALID = -1,
    DPI_AWARENESS_UNAWARE = 0,
    DPI_AWARENESS_SYSTEM_AWARE = 1,
    DPI_AWARENESS_PER_MONITOR_AWARE = 2
} DPI_AWARENESS;
#define DPI_AWARENESS_CONTEXT_UNAWARE ((DPI_AWARENESS_CONTEXT)-1)
#define DPI_AWARENESS_CONTEXT_SYSTEM_AWARE ((DPI_AWARENESS_CONTEXT)-2)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE ((DPI_AWARENESS_CONTEXT)-3)
#define DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 ((DPI_AWARENESS_CONTEXT)-4)
#define DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED ((DPI_AWARENESS_CONTEXT)-5)

// Lets the process `dwProcessId` take the foreground ("AllowSetForegroundWindow"); the stand-in
// records the call.
BOOL WINAPI AllowSetForegroundWindow(DWORD dwProcessId);

DPI_AWARENESS_CONTEXT WINAPI GetThreadDpiAwarenessContext(void);
DPI_AWARENESS WINAPI GetAwarenessFromDpiAwarenessContext(DPI_AWARENESS_CONTEXT value);
BOOL WINAPI AreDpiAwarenessContextsEqual(DPI_AWARENESS_CONTEXT dpiContextA, DPI_AWARENESS_CONTEXT dpiContextB);
