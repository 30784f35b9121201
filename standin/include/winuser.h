#pragma once
#include "kr_wintypes.h"

#define HWND_BROADCAST ((HWND)0xffff)
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE 0x001A
#define WM_POWERBROADCAST 0x0218
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define PBT_APMRESUMESUSPEND 0x0007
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
