#pragma once
// The stand-in's processenv.h: environment references of this process.
#include "kr_wintypes.h"

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
